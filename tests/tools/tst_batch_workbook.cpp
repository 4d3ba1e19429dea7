// The workbooks reportcheck-batch writes after a check of a demo, read back by xlrd (.xls)
// and openpyxl (.xlsx): the 明细 sheet beside the register, the document properties, and the
// export of one workbook per unit.
#include "BatchDriver.h"
#include "Database.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using namespace BatchDriver;

namespace {

const QString kTitle = u"2013年党内统计年报表审核情况登记表"_s;
const QString kSignature = u"审核人签名：                      "_s;

QJsonObject readWorkbook(const QString &path, bool formatting = true)
{
    QProcess p;
    QStringList args{QStringLiteral(RC_SOURCE_DIR "/tests/support/read_workbook.py")};
    if (!formatting)
        args << u"--texts"_s;
    p.start(u"/usr/bin/python3"_s, args << path);
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        qWarning().noquote() << QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A sheet's rows from `first`, each row's cells joined by tabs.
QStringList sheetRows(const QJsonObject &sheet, int first = 0)
{
    QStringList out;
    const QJsonArray cells = sheet[u"cells"_s].toArray();
    for (qsizetype r = first; r < cells.size(); ++r) {
        QStringList row;
        for (const QJsonValue c : cells.at(r).toArray())
            row << (c.isDouble() ? QString::number(c.toDouble(), 'g', 15) : c.toString());
        out << row.join(u'\t');
    }
    return out;
}

// The register's Findings (表号, 问题描述, 类别) between the headings and the signature line.
QStringList registerRows(const QJsonObject &sheet)
{
    QStringList out;
    for (const QString &row : sheetRows(sheet, 2)) {
        const QStringList f = row.split(u'\t');
        if (f.value(0) != kSignature)
            out << f.mid(0, 3).join(u'\t');
    }
    return out;
}

// The 明细 columns straight from the work tables and D01: TMP_CONTENT with its
// TMP_CONTENTDETAIL row, the organization and its superior; a share's numerator and
// denominator stand in the value columns. 规则 is checked apart, by what it must name.
QStringList expectedDetails(TConnection &c)
{
    QStringList out;
    for (const QString &row : rows(c, u"SELECT D.D0107 AS A, O.D0101 AS B, P.D0101 AS C, C.RPTSCR AS D, "
                                      "D.RULESOURCE AS E, COALESCE(D.LEFTVALUE, D.NUMERATOR) AS F, "
                                      "COALESCE(D.RIGHTVALUE, D.DENOMINATOR) AS G, C.CONTENTTYPE AS H, "
                                      "C.CONTENTSCR AS I FROM TMP_CONTENT C "
                                      "LEFT JOIN TMP_CONTENTDETAIL D ON D.id = C.id "
                                      "LEFT JOIN D01 O ON O.D0107 = D.D0107 "
                                      "LEFT JOIN D01 P ON P.D0107 = O.D0127"_s)) {
        QStringList f = row.split(u'\t');
        f.insert(5, u"<rule>"_s);
        out << f.join(u'\t');
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The 明细 rows read back, 规则 checked against the source and replaced by a mark.
QStringList detailRows(const QStringList &read)
{
    QStringList out;
    for (const QString &row : read) {
        QStringList f = row.split(u'\t');
        const QString source = f.value(4), rule = f.value(5);
        const bool named = source == u"内置校核"_s   ? rule.startsWith(u"内置校核第"_s)
                           : source == u"规则文件"_s ? rule.startsWith(u"checkRuler_1"_s)
                           : source == u"规则表"_s ? rule.contains(u"规则"_s) && rule.contains(u"公式"_s)
                                                   : rule.isEmpty();
        if (!named)
            return {u"规则 “%1” does not fit source “%2”"_s.arg(rule, source)};
        f[5] = u"<rule>"_s;
        out << f.join(u'\t');
    }
    std::sort(out.begin(), out.end());
    return out;
}

QStringList column(const QStringList &rows, int c)
{
    QStringList out;
    for (const QString &r : rows)
        out << r.split(u'\t').value(c);
    return out;
}

} // namespace

class TstBatchWorkbook : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_demo;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo::exists(u"/usr/bin/python3"_s))
            QSKIP("python3 with xlrd and openpyxl is needed to read the workbooks back");
        m_demo = m_root.filePath(u"demo"_s);
        makeDemo(m_demo, 60);
    }

    void detailSheetAndProperties_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xls") << u"xls"_s;
        QTest::newRow("xlsx") << u"xlsx"_s;
    }
    void detailSheetAndProperties()
    {
        QFETCH(QString, suffix);
        const QString dir = m_root.filePath(u"details-"_s + suffix);
        copyDir(m_demo, dir);
        const QString path = dir + u"/登记表."_s + suffix;
        const Run r = batch({u"--dir"_s, dir, u"--no-history"_s, u"--out"_s, path});
        QVERIFY2(r.status == 0, qPrintable(r.err));

        const QJsonObject book = readWorkbook(path);
        const QJsonArray sheets = book[u"sheets"_s].toArray();
        QCOMPARE(sheets.size(), 2);
        const QJsonObject reg = sheets.at(0).toObject(), detail = sheets.at(1).toObject();
        QCOMPARE(reg[u"name"_s].toString(), u"登记表"_s);
        QCOMPARE(detail[u"name"_s].toString(), u"明细"_s);

        const QStringList read = sheetRows(detail);
        QCOMPARE(read.value(0),
                 u"单位代码\t单位名称\t上级单位\t表号\t来源\t规则\t左值\t右值\t类别\t问题描述"_s);
        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        const QStringList expected = expectedDetails(c);
        QVERIFY(expected.size() > 20);
        QCOMPARE(detailRows(read.mid(1)), expected);
        // In the register's order, row for row.
        const QStringList regRows = registerRows(reg);
        QCOMPARE(column(read.mid(1), 9), column(regRows, 1));
        QCOMPARE(column(read.mid(1), 3), column(regRows, 0));

        // 左值 and 右值 are numbers to the spreadsheet, so that they sort and filter as such.
        int numbers = 0;
        const QJsonArray cells = detail[u"cells"_s].toArray();
        for (qsizetype i = 1; i < cells.size(); ++i)
            for (const int c : {6, 7}) {
                const QJsonValue v = cells.at(i).toArray().at(c);
                QVERIFY2(v.isDouble() || v.toString().isEmpty(), qPrintable(v.toString()));
                numbers += v.isDouble();
            }
        QVERIFY(numbers > 20);

        // The heading row stays in sight and carries the filter buttons over every row.
        QCOMPARE(detail[u"frozen_rows"_s].toInt(), 1);
        QCOMPARE(detail[u"autofilter"_s].toString(), u"A1:J%1"_s.arg(read.size()));
        QCOMPARE(reg[u"frozen_rows"_s].toInt(), 0);
        QCOMPARE(reg[u"autofilter"_s].toString(), QString());

        const QJsonObject props = book[u"properties"_s].toObject();
        QCOMPARE(props[u"title"_s].toString(), kTitle);
        QVERIFY2(props[u"application"_s].toString().contains(u"报表校核系统单机版"_s),
                 qPrintable(props[u"application"_s].toString()));

        // 回复情况 is in the regular weight of the Finding cells, the heading stays bold.
        const QJsonArray fonts = reg[u"fonts"_s].toArray();
        QCOMPARE(fonts.at(1).toArray().at(3).toArray().at(1).toBool(), true);
        for (int r = 2; r < 2 + regRows.size(); ++r)
            QCOMPARE(fonts.at(r).toArray().at(3).toArray().at(1).toBool(), false);
    }

    // One workbook per unit of the level (the demo's codes grow by four characters a level,
    // so a unit's subtree is the codes it begins), named 单位名称_单位代码; the workbooks
    // together hold the register exactly, each with its title, headings, signature and 明细.
    void splitOnePerUnit_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("level 1, xlsx") << 1 << u"xlsx"_s;
        QTest::newRow("level 4, xls: units without Findings") << 4 << u"xls"_s;
    }
    void splitOnePerUnit()
    {
        QFETCH(int, level);
        QFETCH(QString, suffix);
        const QString dir = m_root.filePath(u"split-%1"_s.arg(level));
        copyDir(m_demo, dir);
        const QString folder = dir + u"/按单位/"_s;
        QStringList args{u"--dir"_s, dir,   u"--no-history"_s, u"--split-level"_s, QString::number(level),
                         u"--out"_s, folder};
        if (suffix == u"xls"_s)
            args << u"--split-format"_s << u"xls"_s;
        const Run r = batch(args);
        QVERIFY2(r.status == 0, qPrintable(r.err));

        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        const int length = 7 + 4 * level;
        // Each Finding's unit: the code's first `length` characters, or the organization
        // itself above that level.
        QMap<QString, QString> expectedFiles; // file name -> unit code
        const QStringList units = rows(
            c,
            u"SELECT DISTINCT CASE WHEN LENGTH(D.D0107) >= %1 THEN SUBSTR(D.D0107, 1, %1) ELSE D.D0107 END "
            "AS U, O.D0101 AS N FROM TMP_CONTENTDETAIL D JOIN D01 O ON O.D0107 = "
            "CASE WHEN LENGTH(D.D0107) >= %1 THEN SUBSTR(D.D0107, 1, %1) ELSE D.D0107 END"_s.arg(length));
        for (const QString &u : units) {
            const QStringList f = u.split(u'\t');
            expectedFiles.insert(f.at(1) + u'_' + f.at(0) + u'.' + suffix, f.at(0));
        }
        const QStringList written = QDir(folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(written, QStringList(expectedFiles.keys()));
        for (const QString &name : written)
            QVERIFY2(r.out.contains(u"单位登记表已写入："_s + QDir(folder).absoluteFilePath(name)),
                     qPrintable(name));
        QVERIFY(r.out.contains(u"按单位导出：%1 个文件"_s.arg(written.size())));
        if (level == 4) {
            const int atLevel =
                rows(c, u"SELECT D0107 FROM D01 WHERE LENGTH(D0107) = %1"_s.arg(length)).size();
            const auto withFile = std::count_if(expectedFiles.cbegin(), expectedFiles.cend(),
                                                [&](const QString &unit) { return unit.size() == length; });
            QVERIFY2(atLevel > withFile, "the demo has units of that level without Findings");
        }

        QStringList together;
        for (const QString &name : written) {
            const QString unit = expectedFiles.value(name);
            const QJsonObject book = readWorkbook(QDir(folder).filePath(name), false);
            const QJsonArray sheets = book[u"sheets"_s].toArray();
            QCOMPARE(sheets.size(), 2);
            const QJsonObject reg = sheets.at(0).toObject();
            const QStringList head = sheetRows(reg).mid(0, 2);
            QCOMPARE(head.value(0).split(u'\t').value(0), kTitle);
            QCOMPARE(head.value(1), u"表号\t问题描述\t类别\t回复情况"_s);
            QCOMPARE(sheetRows(reg).last().split(u'\t').value(0), kSignature);
            const QStringList mine = registerRows(reg);
            QVERIFY(!mine.isEmpty());
            together << mine;
            const QStringList details = sheetRows(sheets.at(1).toObject(), 1);
            QCOMPARE(column(details, 9), column(mine, 1));
            for (const QString &code : column(details, 0))
                QVERIFY2(code.startsWith(unit) && (code.size() >= length || code == unit), qPrintable(code));
        }
        QStringList all = rows(c, u"SELECT RPTSCR, CONTENTSCR, CONTENTTYPE FROM TMP_CONTENT"_s);
        std::sort(all.begin(), all.end());
        std::sort(together.begin(), together.end());
        QCOMPARE(together, all);
    }

    void splitArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder without level") << QStringList{u"--out"_s, u"units/"_s} << u"--split-level"_s;
        QTest::newRow("level without folder")
            << QStringList{u"--split-level"_s, u"1"_s, u"--out"_s, u"a.xlsx"_s} << u"文件夹"_s;
        QTest::newRow("level 0") << QStringList{u"--split-level"_s, u"0"_s, u"--out"_s, u"u/"_s} << u"整数"_s;
        QTest::newRow("format") << QStringList{u"--split-level"_s, u"1"_s,     u"--split-format"_s,
                                               u"pdf"_s,           u"--out"_s, u"u/"_s}
                                << u"xlsx 或 xls"_s;
    }
    void splitArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = batch(QStringList{u"--dir"_s, m_demo} + args);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TstBatchWorkbook)
#include "tst_batch_workbook.moc"
