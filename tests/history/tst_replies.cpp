// Replies kept in the check history: they follow their Finding from check to check (a changed
// value included), wait while the Finding is gone and come back with it; an import matches an
// edited register's rows by table and description against the check it came from; the later of
// a typed and an imported reply wins; a check that does not complete leaves them as they were.
#include "CheckHistory.h"
#include "CheckReplies.h"
#include "CheckSession.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// A register written by hand: TMP_CONTENT and TMP_CONTENTDETAIL as a check leaves them, on
// SQLite or the PostgreSQL test server.
struct Register
{
    QTemporaryDir dir;
    std::unique_ptr<TConnection> c;
    CheckHistory history{dir.filePath(u"history.db"_s)};

    explicit Register(const QString &engine = u"sqlite"_s) : c(openEngine(engine, dir, u"replies"_s))
    {
        execAll(
            *c,
            {u"CREATE TABLE TMP_CONTENT(id VARCHAR(100), RPTID VARCHAR(10), RPTSCR VARCHAR(1000), "
             "CONTENTSCR VARCHAR(1000), CONTENTTYPE VARCHAR(1000), CONTENTREVERT VARCHAR(500))"_s,
             u"CREATE TABLE TMP_CONTENTDETAIL(id VARCHAR(100), D0107 VARCHAR(100), RULESOURCE VARCHAR(20), "
             "RULEFILE VARCHAR(300), RULETEMPLATE VARCHAR(100), RULECHECKID VARCHAR(100), "
             "RULEFORMULAID VARCHAR(300), BUILTINNO INTEGER, S_FID VARCHAR(300), LEFTVALUE VARCHAR(100), "
             "RIGHTVALUE VARCHAR(100), NUMERATOR VARCHAR(100), DENOMINATOR VARCHAR(100))"_s});
    }
    // Findings as id, organization, built-in number, description; a fresh TMP_CONTENT.
    void fill(const QList<QStringList> &findings)
    {
        execAll(*c, {u"DELETE FROM TMP_CONTENT"_s, u"DELETE FROM TMP_CONTENTDETAIL"_s});
        for (const QStringList &f : findings)
            execAll(
                *c,
                {u"INSERT INTO TMP_CONTENT VALUES('%1', '15000400', '第4表', '%2', '逻辑错误', '')"_s.arg(
                     f[0], f[3]),
                 u"INSERT INTO TMP_CONTENTDETAIL(id, D0107, RULESOURCE, RULEFILE, RULETEMPLATE, RULECHECKID, "
                 "RULEFORMULAID, BUILTINNO) VALUES('%1', '%2', '内置校核', NULL, NULL, NULL, NULL, %3)"_s.arg(
                     f[0], f[1], f[2])});
    }
    // A completed check of this register, ended at finished.
    HistoryComparison check(const QList<QStringList> &findings, const QDateTime &finished = QDateTime())
    {
        fill(findings);
        CheckOutcome done;
        done.prepared = done.completed = true;
        return *RecordCompletedCheck(history, *c, done, {u"db"_s, {}, u"memory"_s, finished});
    }
    // id -> CONTENTREVERT of every Finding with a reply.
    QMap<QString, QString> replies()
    {
        QMap<QString, QString> out;
        for (const QString &r :
             rows(*c, u"SELECT id, CONTENTREVERT FROM TMP_CONTENT WHERE CONTENTREVERT <> ''"_s))
            out.insert(r.section(u'\t', 0, 0), r.section(u'\t', 1));
        return out;
    }
};

QDateTime at(int hour)
{
    return QDateTime(QDate(2026, 3, 2), QTime(hour, 0));
}

} // namespace

class TstReplies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A reply follows its Finding's key: through a changed value, away while the Finding is
    // corrected and back when it returns; Findings sharing a key keep their own by description.
    void replyFollowsItsFinding_data()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &e : engines())
            QTest::newRow(qPrintable(e)) << e;
    }
    void replyFollowsItsFinding()
    {
        QFETCH(QString, engine);
        if (engine == u"postgres"_s && !pgConfigured())
            QSKIP("the PostgreSQL test server is not running");
        Register reg(engine);
        reg.check({{u"a"_s, u"O1"_s, u"7"_s, u"O1 比重为 40%"_s},
                   {u"b"_s, u"O2"_s, u"7"_s, u"O2 A5 比重为 50%"_s},
                   {u"c"_s, u"O2"_s, u"7"_s, u"O2 A6 比重为 60%"_s},
                   {u"d"_s, u"O3"_s, u"7"_s, u"O3 比重为 10%"_s}});
        StoreTypedReply(reg.history, *reg.c, u"a"_s, u"已核实，数据无误"_s);
        StoreTypedReply(reg.history, *reg.c, u"c"_s, u"A6 已改"_s);
        StoreTypedReply(reg.history, *reg.c, u"d"_s, u"待查"_s);
        // Shown at once, before any new check.
        QCOMPARE(reg.replies(),
                 (QMap<QString, QString>{
                     {u"a"_s, u"已核实，数据无误"_s}, {u"c"_s, u"A6 已改"_s}, {u"d"_s, u"待查"_s}}));
        // An empty reply clears it.
        StoreTypedReply(reg.history, *reg.c, u"d"_s, QString());

        // O1's value changed, O2's Findings come in another order, O3 gone.
        HistoryComparison second = reg.check({{u"e"_s, u"O2"_s, u"7"_s, u"O2 A6 比重为 60%"_s},
                                              {u"f"_s, u"O1"_s, u"7"_s, u"O1 比重为 45%"_s},
                                              {u"g"_s, u"O2"_s, u"7"_s, u"O2 A5 比重为 50%"_s}});
        QCOMPARE(second.repliesApplied, 2);
        QCOMPARE(reg.replies(),
                 (QMap<QString, QString>{{u"e"_s, u"A6 已改"_s}, {u"f"_s, u"已核实，数据无误"_s}}));

        // O1 corrected: its reply waits in the history and comes back with the Finding.
        reg.check({{u"h"_s, u"O2"_s, u"7"_s, u"O2 A6 比重为 60%"_s}});
        QCOMPARE(reg.replies(), (QMap<QString, QString>{{u"h"_s, u"A6 已改"_s}}));
        reg.check(
            {{u"i"_s, u"O1"_s, u"7"_s, u"O1 比重为 40%"_s}, {u"j"_s, u"O3"_s, u"7"_s, u"O3 比重为 10%"_s}});
        QCOMPARE(reg.replies(), (QMap<QString, QString>{{u"i"_s, u"已核实，数据无误"_s}}));

        QVERIFY_THROWS_EXCEPTION(AppError, StoreTypedReply(reg.history, *reg.c, u"gone"_s, u"x"_s));
        // CONTENTREVERT's width: a longer reply is cut alike in the history and the register.
        StoreTypedReply(reg.history, *reg.c, u"j"_s, QString(600, u'长'));
        QCOMPARE(reg.replies().value(u"j"_s), QString(kReplyMaxLength, u'长'));
        reg.check({{u"k"_s, u"O3"_s, u"7"_s, u"O3 比重为 10%"_s}});
        QCOMPARE(reg.replies().value(u"k"_s), QString(kReplyMaxLength, u'长'));
    }

    // Rows matched by 表号 and 问题描述: against the check named, else the last check with such a
    // Finding; the i-th row of one text takes the i-th Finding of it; rows without a reply do
    // not count; a row whose text no check has is not found.
    void importMatchesTheRegistersRows()
    {
        Register reg;
        const QList<QStringList> first = {{u"a"_s, u"O1"_s, u"7"_s, u"机关党支部 比重为 40%"_s},
                                          {u"b"_s, u"O2"_s, u"7"_s, u"机关党支部 比重为 40%"_s},
                                          {u"c"_s, u"O3"_s, u"8"_s, u"O3 A1 不应为零"_s}};
        const qint64 firstId = reg.check(first, at(9)).checkId;
        // The second check: O3's text changed, O4 new.
        const QList<QStringList> second = {{u"d"_s, u"O1"_s, u"7"_s, u"机关党支部 比重为 40%"_s},
                                           {u"e"_s, u"O2"_s, u"7"_s, u"机关党支部 比重为 40%"_s},
                                           {u"f"_s, u"O3"_s, u"8"_s, u"O3 A1 不应为零，现为 0"_s},
                                           {u"g"_s, u"O4"_s, u"8"_s, u"O4 A1 不应为零"_s}};
        reg.check(second, at(10));

        const QList<ReplyRow> rows = {{u"第4表"_s, u"机关党支部 比重为 40%"_s, u"一支部已核实"_s},
                                      {u"第4表"_s, u"机关党支部 比重为 40%"_s, u"  二支部已改  "_s},
                                      {u"第4表"_s, u"O3 A1 不应为零"_s, u"已补报"_s},
                                      {u"第4表"_s, u"O4 A1 不应为零"_s, QString()},
                                      {u"第4表"_s, u"O4 A1 不应为零"_s, u"   "_s},
                                      {u"第7表"_s, u"机关党支部 比重为 40%"_s, u"表号不同"_s}};
        // The mark an export carries names the check; another history's check N does not.
        const QString mark = CheckMark(reg.history, firstId);
        QVERIFY(!mark.isEmpty());
        QCOMPARE(CheckOfMark(reg.history, u"其他 "_s + mark), firstId);
        QCOMPARE(CheckOfMark(reg.history, QString(mark).replace(u"09:00"_s, u"09:01"_s)), 0);
        QCOMPARE(CheckOfMark(reg.history, QString()), 0);
        // As LibreOffice saves the keywords again: split at blanks and colons.
        QCOMPARE(CheckOfMark(reg.history, QString(mark).replace(u':', u' ')), firstId);
        QCOMPARE(CheckOfMark(reg.history, QString(mark).replace(u":"_s, u", "_s)), firstId);
        ReplyImport result = ImportReplies(reg.history, rows, CheckOfMark(reg.history, mark));
        QCOMPARE(ReplyImportLine(result), u"导入回复：3 条已对应，1 条未找到"_s);
        QCOMPARE(result.notFoundRows, QStringList{u"第7表 机关党支部 比重为 40%"_s});
        QCOMPARE(ApplyReplies(reg.history, *reg.c), 3);
        QCOMPARE(reg.replies(),
                 (QMap<QString, QString>{
                     {u"d"_s, u"一支部已核实"_s}, {u"e"_s, u"二支部已改"_s}, {u"f"_s, u"已补报"_s}}));

        // Without a check named, O3's old text is still found in the first check.
        result = ImportReplies(reg.history, {{u"第4表"_s, u"O3 A1 不应为零"_s, u"再次补报"_s},
                                             {u"第4表"_s, u"O4 A1 不应为零"_s, u"新单位"_s},
                                             {u"第4表"_s, u"O9 A1 不应为零"_s, u"无此问题"_s}});
        QCOMPARE(ReplyImportLine(result), u"导入回复：2 条已对应，1 条未找到"_s);
        ApplyReplies(reg.history, *reg.c);
        QCOMPARE(reg.replies().value(u"f"_s), u"再次补报"_s);
        QCOMPARE(reg.replies().value(u"g"_s), u"新单位"_s);
    }

    // Rows that name their organization (as a workbook's 明细 sheet does) take that
    // organization's Finding of their text: the files of two counties, each with its own
    // 机关党支部, keep their replies apart whichever comes back first.
    void importTellsBranchesOfOneName()
    {
        Register reg;
        const QString text = u"机关党支部 比重为 40%"_s;
        const qint64 id =
            reg.check({{u"a"_s, u"O1"_s, u"7"_s, text}, {u"b"_s, u"O2"_s, u"7"_s, text}}, at(9)).checkId;
        const ReplyImport second =
            ImportReplies(reg.history, {{u"第4表"_s, text, u"二支部已改"_s, u"O2"_s}}, id);
        const ReplyImport first =
            ImportReplies(reg.history, {{u"第4表"_s, text, u"一支部已核实"_s, u"O1"_s}}, id);
        QCOMPARE(ReplyImportLine(second), u"导入回复：1 条已对应，0 条未找到"_s);
        QCOMPARE(ReplyImportLine(first), u"导入回复：1 条已对应，0 条未找到"_s);
        // An organization without that Finding finds none, rather than another one's.
        const ReplyImport other =
            ImportReplies(reg.history, {{u"第4表"_s, text, u"别的单位"_s, u"O9"_s}}, id);
        QCOMPARE(ReplyImportLine(other), u"导入回复：0 条已对应，1 条未找到"_s);
        ApplyReplies(reg.history, *reg.c);
        QCOMPARE(reg.replies(),
                 (QMap<QString, QString>{{u"a"_s, u"一支部已核实"_s}, {u"b"_s, u"二支部已改"_s}}));
    }

    // The later reply wins: a typed one counts from when it was typed, an imported one from the
    // end of the check its register was exported from.
    void laterReplyWins_data()
    {
        QTest::addColumn<int>("typedHour");
        QTest::addColumn<bool>("importFirst");
        QTest::addColumn<QString>("expected");
        QTest::newRow("typed in a later check") << 11 << false << u"窗口中填写"_s;
        QTest::newRow("typed later, imported afterwards") << 11 << true << u"窗口中填写"_s;
        QTest::newRow("typed before the register was exported") << 8 << false << u"单位回复"_s;
    }
    void laterReplyWins()
    {
        QFETCH(int, typedHour);
        QFETCH(bool, importFirst);
        QFETCH(QString, expected);
        Register reg;
        const QList<QStringList> findings = {{u"a"_s, u"O1"_s, u"7"_s, u"O1 比重为 40%"_s}};
        reg.check(findings, at(7));
        const qint64 exported = reg.check(findings, at(9)).checkId;
        reg.check(findings, at(10));
        const auto import = [&] {
            QCOMPARE(ImportReplies(reg.history, {{u"第4表"_s, u"O1 比重为 40%"_s, u"单位回复"_s}}, exported)
                         .matched,
                     1);
        };
        if (importFirst)
            import();
        StoreTypedReply(reg.history, *reg.c, u"a"_s, u"窗口中填写"_s, at(typedHour));
        if (!importFirst)
            import();
        ApplyReplies(reg.history, *reg.c);
        QCOMPARE(reg.replies().value(u"a"_s), expected);
        reg.check(findings, at(12));
        QCOMPARE(reg.replies().value(u"a"_s), expected);
    }

    // On the demo: a typed reply survives the next check; a check that fails or is cancelled
    // leaves the history file, replies included, byte for byte as it was, and the next
    // completed check brings the reply back.
    void incompleteCheckKeepsTheReplies_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("fails") << false;
        QTest::newRow("cancelled") << true;
    }
    void incompleteCheckKeepsTheReplies()
    {
        QFETCH(bool, cancel);
        QTemporaryDir root;
        const QString dir = root.filePath(u"demo"_s);
        QProcess p;
        p.start(binDir() + u"/reportcheck-demo"_s,
                {dir, u"--orgs"_s, u"40"_s, u"--seed"_s, u"11"_s, u"--force"_s});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        const QString file = dir + u"/history.db"_s;
        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        const auto run = [&](bool stop) {
            CheckHistory history(file);
            ContextFixture f(c, dir + u'/');
            if (stop)
                f.session.requestCancel();
            const CheckOutcome outcome = f.session.run();
            return RecordCompletedCheck(history, c, outcome, {dir + u"/demo.db"_s, {}, u"memory"_s, {}});
        };
        QVERIFY(run(false));
        const QString id = rows(c, u"SELECT id FROM TMP_CONTENT ORDER BY CONTENTSCR"_s).value(0);
        const QString description =
            rows(c, u"SELECT CONTENTSCR FROM TMP_CONTENT WHERE id = '%1'"_s.arg(id)).value(0);
        {
            CheckHistory history(file);
            StoreTypedReply(history, c, id, u"已核实"_s);
        }
        const auto replyOf = [&] {
            return rows(c,
                        u"SELECT CONTENTREVERT FROM TMP_CONTENT WHERE CONTENTSCR = '%1'"_s.arg(description));
        };
        QVERIFY(run(false));
        QCOMPARE(replyOf(), QStringList{u"已核实"_s});

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray recorded = f.readAll();
        f.close();
        if (!cancel)
            c.execute(u"ALTER TABLE RPTREPORTDATA RENAME TO RPTREPORTDATA_GONE"_s);
        QVERIFY(!run(cancel));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), recorded);
        f.close();
        if (!cancel)
            c.execute(u"ALTER TABLE RPTREPORTDATA_GONE RENAME TO RPTREPORTDATA"_s);
        QVERIFY(run(false));
        QCOMPARE(replyOf(), QStringList{u"已核实"_s});
    }
};

QTEST_GUILESS_MAIN(TstReplies)
#include "tst_replies.moc"
