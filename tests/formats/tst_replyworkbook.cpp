// The 回复情况 column read back from registers as other programs save them: shared strings with
// rich text and phonetic runs, inline strings, prefixed namespaces, renamed and moved sheets,
// blank rows, cells without references, a number as a reply; an .xls our own writer wrote;
// broken and hostile files refused with a reason that names the file.
#include "AppError.h"
#include "CheckHistory.h"
#include "CheckReplies.h"
#include "Database.h"
#include "FindingRecords.h"
#include "ReplyWorkbook.h"
#include "ResultsSheet.h"
#include "SheetExport.h"
#include "SheetModel.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QStringList texts(const QList<ReplyRow> &rows)
{
    QStringList out;
    for (const ReplyRow &r : rows)
        out << r.table + u'|' + r.description + u'|' + r.reply;
    return out;
}

// The replies read back from a register, imported into a history that recorded its Findings
// (texts as given, the table 第7表, each its own organization) and put into TMP_CONTENT: the
// line the import prints and the reply each Finding got, by description.
QPair<QString, QMap<QString, QString>> importedInto(const QStringList &texts, const QList<ReplyRow> &rows)
{
    QTemporaryDir dir;
    const std::unique_ptr<TConnection> c = TestSupport::openEmptySqlite(dir, u"statistics.db"_s);
    TestSupport::execAll(
        *c, {u"CREATE TABLE TMP_CONTENT(id VARCHAR(100), RPTID VARCHAR(10), RPTSCR VARCHAR(1000), "
             "CONTENTSCR VARCHAR(1000), CONTENTTYPE VARCHAR(1000), CONTENTREVERT VARCHAR(500))"_s,
             u"CREATE TABLE TMP_CONTENTDETAIL(id VARCHAR(100), D0107 VARCHAR(100), RULESOURCE VARCHAR(20), "
             "RULEFILE VARCHAR(300), RULETEMPLATE VARCHAR(100), RULECHECKID VARCHAR(100), "
             "RULEFORMULAID VARCHAR(300), BUILTINNO INTEGER, S_FID VARCHAR(300), LEFTVALUE VARCHAR(100), "
             "RIGHTVALUE VARCHAR(100), NUMERATOR VARCHAR(100), DENOMINATOR VARCHAR(100))"_s});
    QSqlQuery content(c->database()), detail(c->database());
    content.prepare(u"INSERT INTO TMP_CONTENT VALUES(?, '15000700', '第7表', ?, '逻辑错误', '')"_s);
    detail.prepare(
        u"INSERT INTO TMP_CONTENTDETAIL(id, D0107, RULESOURCE, BUILTINNO) VALUES(?, ?, '内置校核', 7)"_s);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        content.addBindValue(u"f%1"_s.arg(i));
        content.addBindValue(texts[i]);
        detail.addBindValue(u"f%1"_s.arg(i));
        detail.addBindValue(u"O%1"_s.arg(i));
        if (!content.exec() || !detail.exec())
            qFatal("cannot fill TMP_CONTENT");
    }
    CheckHistory history(dir.filePath(u"history.db"_s));
    CheckOutcome done;
    done.prepared = done.completed = true;
    RecordCompletedCheck(history, *c, done, {u"db"_s, {}, u"memory"_s, {}});
    const QString line = ReplyImportLine(ImportReplies(history, rows));
    ApplyReplies(history, *c);
    QMap<QString, QString> replies;
    QSqlQuery q(c->database());
    q.exec(u"SELECT CONTENTSCR, CONTENTREVERT FROM TMP_CONTENT WHERE CONTENTREVERT <> ''"_s);
    while (q.next())
        replies.insert(q.value(0).toString(), q.value(1).toString());
    return {line, replies};
}

// lineFeeds: the replies came back with a line feed for each lone carriage return.
void verifyImported(const QStringList &descriptions, const QList<ReplyRow> &rows, bool lineFeeds = false)
{
    const auto [line, replies] = importedInto(descriptions, rows);
    QCOMPARE(line, u"导入回复：%1 条已对应，0 条未找到"_s.arg(descriptions.size()));
    QMap<QString, QString> expected;
    for (const QString &d : descriptions)
        expected.insert(d, u"回复："_s + (lineFeeds ? QString(d).replace(u'\r', u'\n') : d));
    QCOMPARE(replies, expected);
}

} // namespace

class TstReplyWorkbook : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QProcess p;
        p.start(u"/usr/bin/python3"_s, {QStringLiteral(RC_MAKE_WORKBOOKS), m_dir.path()});
        QVERIFY(p.waitForFinished(TestSupport::kStateTimeoutMs));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }

    void rowsAsOtherProgramsWriteThem_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("shared strings, rich text, renamed sheet") << u"shared.xlsx"_s;
        QTest::newRow("inline strings, prefixed, absolute targets") << u"inline.xlsx"_s;
    }
    void rowsAsOtherProgramsWriteThem()
    {
        QFETCH(QString, file);
        QCOMPARE(texts(ReadReplyWorkbook(m_dir.filePath(file))),
                 (QStringList{u"第4表|甲 A1等于A2|已核实 &改正"_s, u"第4表|乙 A3不应为零|"_s,
                              u"第4表|丙 A4等于A5|42"_s}));
    }

    // The register our own .xls writer exports, with replies in two rows and a register long
    // enough to go on over a second worksheet.
    void ourOwnXls()
    {
        SheetModel sheet;
        SetupResultsSheet(sheet);
        std::vector<FindingRecord> records;
        for (int i = 0; i < 70000; ++i) {
            FindingRecord r;
            r.table = u"第7表"_s;
            r.description = u"单位%1 A1等于A2"_s.arg(i);
            r.category = u"逻辑错误"_s;
            if (i == 3 || i == 69999)
                r.reply = u"回复%1"_s.arg(i);
            records.push_back(r);
        }
        FillRegister(sheet, records, nullptr, QString());
        const QString path = m_dir.filePath(u"own.xls"_s);
        ExportOptions options;
        options.keywords = u"校核记录 check 12 2026-03-02T09:00:00"_s;
        ExportSheet(sheet, path, options);
        QString keywords;
        const QList<ReplyRow> rows = ReadReplyWorkbook(path, &keywords);
        QCOMPARE(keywords, options.keywords);
        QCOMPARE(rows.size(), 70000);
        QCOMPARE(rows[3].description, u"单位3 A1等于A2"_s);
        QCOMPARE(rows[3].reply, u"回复3"_s);
        QCOMPARE(rows[69999].reply, u"回复69999"_s);
        QCOMPARE(rows[69998].reply, QString());
        QCOMPARE(rows[69998].table, u"第7表"_s);
    }

    // The 明细 sheet names each row's organization; one that no longer matches the register row
    // for row (rows added or moved elsewhere) names none.
    void organizationsFromTheDetailSheet_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("matching");
        QTest::newRow(".xls") << u"detail.xls"_s << true;
        QTest::newRow(".xlsx") << u"detail.xlsx"_s << true;
        QTest::newRow(".xlsx, 明细 apart") << u"apart.xlsx"_s << false;
    }
    void organizationsFromTheDetailSheet()
    {
        QFETCH(QString, file);
        QFETCH(bool, matching);
        SheetModel sheet;
        SetupResultsSheet(sheet);
        std::vector<FindingRecord> records;
        std::vector<QStringList> details;
        const QStringList codes = {u"0010001"_s, u"0010002"_s, u"0010001"_s};
        for (int i = 0; i < 3; ++i) {
            FindingRecord r;
            r.table = u"第4表"_s;
            r.description = i < 2 ? u"机关党支部 A19不应为零"_s : u"机关党支部 A1等于A2"_s;
            r.category = u"不应为零"_s;
            r.reply = u"回复%1"_s.arg(i);
            records.push_back(r);
            details.push_back({codes[i], u"机关党支部"_s, u"上级"_s, r.table, u"规则文件"_s, u"F1"_s, u"0"_s,
                               u"0"_s, r.category, r.description});
        }
        if (!matching)
            std::swap(details[0], details[2]);
        FillRegister(sheet, records, nullptr, QString());
        ExportOptions options;
        options.detailHeadings = FindingDetailHeadings();
        options.details = details;
        const QString path = m_dir.filePath(file);
        ExportSheet(sheet, path, options);
        const QList<ReplyRow> rows = ReadReplyWorkbook(path);
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(rows[i].reply, u"回复%1"_s.arg(i));
            QCOMPARE(rows[i].orgCode, matching ? codes[i] : QString());
        }
    }

    // The keywords that name the check, as our writers store them and as openpyxl keeps them.
    void keywordsOfAnXlsx()
    {
        SheetModel sheet;
        SetupResultsSheet(sheet);
        FillRegister(sheet, FindingStore(), nullptr, QString());
        ExportOptions options;
        options.keywords = u"校核记录 check 7 2026-03-02T09:00:00"_s;
        const QString path = m_dir.filePath(u"own.xlsx"_s);
        ExportSheet(sheet, path, options);
        QString keywords;
        QVERIFY(ReadReplyWorkbook(path, &keywords).isEmpty());
        QCOMPARE(keywords, options.keywords);
        ReadReplyWorkbook(m_dir.filePath(u"shared.xlsx"_s), &keywords);
        QCOMPARE(keywords, QString());
    }

    // Whatever a Finding's text holds comes back as it was: every control character, quotes,
    // tabs, characters beyond the BMP, and text that reads like an escape itself; from our own
    // .xls and .xlsx and from the same files saved again by LibreOffice. Imported, each reply
    // finds its Finding again.
    void textsRoundTrip_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("libreOffice");
        for (const QString &suffix : {u"xls"_s, u"xlsx"_s}) {
            QTest::newRow(qPrintable(suffix)) << suffix << false;
            QTest::newRow(qPrintable(suffix + u", saved again by LibreOffice"_s)) << suffix << true;
        }
    }
    void textsRoundTrip()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, libreOffice);
        QStringList descriptions;
        for (char16_t c = 1; c < 0x20; ++c)
            descriptions << u"单位%1 控制字符"_s.arg(int(c)) + QChar(c) + u"在中间"_s;
        descriptions << u"引号 ' 与 \" 与 “” 与 ''"_s << u"制表\t符\t两个"_s
                     << u"BMP 以外 "_s + QString::fromUcs4(U"\U00020000\U0001F600") + u" 之后"_s
                     << u"像转义的文字 _x0041_ 与 _x005F_ 与 _x00"_s;
        SheetModel sheet;
        SetupResultsSheet(sheet);
        std::vector<FindingRecord> records;
        for (const QString &d : descriptions) {
            FindingRecord r;
            r.table = u"第7表"_s;
            r.description = d;
            r.category = u"逻辑错误"_s;
            r.reply = u"回复："_s + d;
            records.push_back(r);
        }
        FillRegister(sheet, records, nullptr, QString());
        QString path = m_dir.filePath(u"texts."_s + suffix);
        ExportSheet(sheet, path, {});
        if (libreOffice) {
            const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
            if (soffice.isEmpty())
                QSKIP("LibreOffice is not installed");
            QTemporaryDir out;
            QProcess p;
            p.start(soffice,
                    {u"--headless"_s, u"-env:UserInstallation=file://"_s + out.filePath(u"profile"_s),
                     u"--convert-to"_s,
                     suffix == u"xls"_s ? u"xls:MS Excel 97"_s : u"xlsx:Calc MS Excel 2007 XML"_s,
                     u"--outdir"_s, out.filePath(u"again"_s), path});
            QVERIFY(p.waitForFinished(180000));
            path = out.filePath(u"again/texts."_s + suffix);
            QVERIFY2(QFile::exists(path), p.readAllStandardError().constData());
            const QList<ReplyRow> rows = ReadReplyWorkbook(path);
            QStringList back;
            for (const ReplyRow &r : rows)
                back << r.description + u'|' + r.reply;
            // LibreOffice keeps a lone carriage return as a line feed (the import compares the
            // two alike).
            QStringList expected;
            for (QString d : descriptions) {
                if (suffix == u"xls"_s)
                    d.replace(u'\r', u'\n');
                expected << d + u"|回复："_s + d;
            }
            QCOMPARE(back, expected);
            verifyImported(descriptions, rows, suffix == u"xls"_s);
            return;
        }
        const QList<ReplyRow> rows = ReadReplyWorkbook(path);
        QCOMPARE(rows.size(), descriptions.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].description, descriptions[i]);
            QCOMPARE(rows[i].reply, u"回复："_s + descriptions[i]);
        }
        verifyImported(descriptions, rows);
    }

    // A small .xlsx whose shared strings inflate is refused while they are read.
    void inflatingSharedStrings()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"inflating.xlsx"_s);
        QProcess p;
        p.start(u"/usr/bin/python3"_s, {QStringLiteral(RC_MAKE_WORKBOOKS), dir.path(), u"--inflating"_s});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QVERIFY(QFileInfo(path).size() < 32 << 20);
        try {
            ReadReplyWorkbook(path);
            QFAIL("read");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(u"百万字"_s) && e.message().contains(u"inflating.xlsx"_s),
                     qPrintable(e.message()));
        }
    }

    void refused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a DTD with entities") << u"dtd.xlsx"_s << u"含有 DTD 或实体"_s;
        QTest::newRow("no heading row") << u"noheading.xlsx"_s << u"没有找到登记表"_s;
        QTest::newRow("cut short") << u"truncated.xlsx"_s << u"无法作为 Excel 工作簿（.xlsx）读取"_s;
        QTest::newRow("text under a workbook's name") << u"text.xlsx"_s << u"不是 Excel 工作簿"_s;
        QTest::newRow("missing") << u"missing.xls"_s << u"无法打开"_s;
    }
    void refused()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        try {
            ReadReplyWorkbook(m_dir.filePath(file));
            QFAIL("read");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(reason) && e.message().contains(file), qPrintable(e.message()));
        }
    }
};

QTEST_MAIN(TstReplyWorkbook)
#include "tst_replyworkbook.moc"
