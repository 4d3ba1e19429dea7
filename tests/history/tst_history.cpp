// The check history on the demo database: two checks with cells corrected and broken in
// between give each Finding its status; a check that fails or is cancelled is not recorded
// and does not become the last check; each scope compares with its own last check.
#include "CheckHistory.h"
#include "CheckReplies.h"
#include "CheckResult.h"
#include "CheckSession.h"
#include "RunChecks.h"
#include "SqlDialect.h"
#include "StatisticsSchema.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// Description of each Finding by its id.
QHash<QString, QString> descriptions(TConnection &c)
{
    QHash<QString, QString> out;
    // The row arrives as tab-separated text. Field 0 is the id, and section(tab, 1) takes
    // everything after the first tab, so a description that holds tabs itself stays whole.
    for (const QString &r : rows(c, u"SELECT id, CONTENTSCR FROM TMP_CONTENT"_s))
        out.insert(r.section(u'\t', 0, 0), r.section(u'\t', 1));
    return out;
}

// What one call of check() gives back. The comparison is empty when the check was not recorded,
// which is how the tests see that a failed or cancelled check left no trace.
struct Checked
{
    CheckOutcome outcome;
    std::optional<HistoryComparison> comparison;
};

// Presses 取消 once the first part of Findings is written.
struct CancelAfterFirstPart : CheckRunObserver
{
    CheckSession &session;
    explicit CancelAfterFirstPart(CheckSession &s) : session(s) {}
    void stageEnded(const QString &, qint64) override {}
    // Asks again at each further part. The test relies on the first request, which comes when some
    // Findings are already written.
    void partWritten(qint64) override { session.requestCancel(); }
};

// Filled by position at the calls, so the order of the fields matters: {false, whileRunning} sets
// cancel and whileRunning and leaves cancelMidway false.
struct How
{
    bool cancel = false;       // 取消 before the check starts
    bool whileRunning = false; // recorded as the window records it, while the check runs
    bool cancelMidway = false; // 取消 once Findings were written (and recorded)
};

// Runs one check in a session of its own and records it in one of two ways: through a recorder fed
// while the check runs, or from the database after it. Both fill the same Checked, so a test can
// run the same expectations over either way. What carries over from call to call is the connection
// and the history passed in.
Checked check(TConnection &c, const QString &dir, CheckHistory &history, CheckEngine engine,
              const QStringList &orgs = {}, How how = {})
{
    ContextFixture f(c, dir + u'/', orgs);
    f.session.setEngine(engine);
    // The request comes before run(), so a run that starts with it pending has to end as
    // cancelled.
    if (how.cancel)
        f.session.requestCancel();
    // Declared here and not inside the if, because the session keeps a pointer to it that has to
    // stay valid during run().
    CancelAfterFirstPart cancelling(f.session);
    if (how.cancelMidway)
        f.session.setObserver(&cancelling);
    const bool whileRunning = how.whileRunning;
    const CheckRun run{dir + u"/demo.db"_s, orgs, engine == CheckEngine::Sql ? u"sql"_s : u"memory"_s, {}};
    Checked r;
    if (whileRunning) {
        // The recorder has to outlive both run(), which hands it the Findings, and
        // MakeCheckResult, which is given the same recorder to finish the record.
        const auto recorder = std::make_unique<HistoryRecorder>(history, run);
        f.session.setFindingsSink(recorder.get());
        r.outcome = f.session.run();
        // The outcome is passed without std::move because the tests read completed, cancelled and
        // findingCount from r afterwards.
        CheckResult result =
            MakeCheckResult(c, r.outcome, orgs, {&history, {}, kDefaultHistoryKeep, run, recorder.get()},
                            f.progress, nullptr);
        r.comparison = result.comparison;
        // This way of recording gives the statuses by position in result.findings: statuses[i]
        // belongs to id(i). They are copied into statusById so that the tests can look a status up
        // by id for both ways. A check that was not recorded has no comparison and skips this.
        if (r.comparison)
            for (size_t i = 0; i < result.findings->size(); ++i)
                r.comparison->statusById.insert(result.findings->id(i), r.comparison->statuses[i]);
        return r;
    }
    r.outcome = f.session.run();
    r.comparison = RecordCompletedCheck(history, c, r.outcome, run);
    return r;
}

} // namespace

// The tests that need the demo copy it into a folder of their own under m_root, since they change
// cells or rename tables, and keep their history file beside the copy. No test then sees the
// checks or the changes of another.
class TstHistory : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Folder of the demo as first written; the tests copy from it and leave it unchanged.
    QString m_demo;

private Q_SLOTS:
    // Qt Test calls this once before the tests. writeDemo reports by text: an empty string is
    // success, anything else the reason shown.
    void initTestCase()
    {
        m_demo = m_root.filePath(u"demo"_s);
        const QString failed = writeDemo(m_demo, 60, 11);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // The rows expect the same counts and texts whichever engine ran, whether the history was
    // written during or after the check, and on SQLite or PostgreSQL.
    void correctedAndBrokenCellsBetweenTwoChecks_data()
    {
        QTest::addColumn<CheckEngine>("engine");
        QTest::addColumn<bool>("whileRunning");
        QTest::addColumn<QString>("server"); // the statistics on a server of the test's, else SQLite
        QTest::newRow("in memory") << CheckEngine::Memory << false << QString();
        QTest::newRow("in memory, recorded while it runs") << CheckEngine::Memory << true << QString();
        QTest::newRow("statements") << CheckEngine::Sql << false << QString();
        QTest::newRow("postgres, recorded while it runs") << CheckEngine::Memory << true << u"postgres"_s;
    }
    // Four checks on one history, in an order that matters: a first one, one after two cells
    // changed, one of a single organization, and a whole one again. The later ones are expected to
    // compare with the second.
    void correctedAndBrokenCellsBetweenTwoChecks()
    {
        QFETCH(CheckEngine, engine);
        QFETCH(bool, whileRunning);
        QFETCH(QString, server);
        // Skips the PostgreSQL row alone; the SQLite rows still run.
        if (!server.isEmpty() && !pgConfigured())
            QSKIP("the PostgreSQL test server is not running");
        // The row's name makes the folder, so each row starts with an empty history and its first
        // check really is the first: "in memory" becomes two-in-memory.
        const QString dir =
            m_root.filePath(u"two-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(copyFolderFiles(m_demo, dir));
        CheckHistory history(dir + u"/history.db"_s);
        TConnection demo;
        demo.openSqlite(dir + u"/demo.db"_s);
        QTemporaryDir tmp;
        // Declared after tmp, so the connection is closed before the temporary folder it was
        // opened with is removed.
        std::unique_ptr<TConnection> onServer;
        if (!server.isEmpty()) {
            onServer = openEngine(server, tmp, u"history_two_checks"_s);
            // The tables have to exist before the demo's rows are copied into them.
            execAll(*onServer, StatisticsSchemaStatements() + StatisticsIndexStatements());
            copyStatisticsTables(demo, *onServer);
            onServer->dialect().attach(onServer->database());
        }
        // From here on cells are changed and checks are run through c; with a server the demo file
        // has only been the source of the rows.
        TConnection &c = onServer ? *onServer : demo;

        const Checked first = check(c, dir, history, engine, {}, {false, whileRunning});
        QVERIFY2(first.outcome.completed, qPrintable(first.outcome.failures.join(u'\n')));
        QVERIFY(first.comparison);
        QVERIFY(first.comparison->firstCheck);
        QCOMPARE(ComparisonLine(*first.comparison), u"首次校核，无可比较的记录"_s);
        // With nothing to compare with, every Finding counts as new.
        QCOMPARE(first.comparison->newCount, first.outcome.findingCount);
        QCOMPARE(first.comparison->openCount + first.comparison->fixedCount, 0);
        const QHash<QString, QString> before = descriptions(c);
        const QStringList beforeTexts = before.values();
        // The starting state the later counts rest on: both equalities fail for 新河 and the one for
        // 江南 passes. Otherwise the two changed cells would not give two corrected Findings and one
        // new one.
        QVERIFY(beforeTexts.contains(u"中共新河市委员会 4表A19等于14表A19"_s));
        QVERIFY(beforeTexts.contains(u"中共新河市委员会 16表A19等于4表A19"_s));
        QVERIFY(!beforeTexts.contains(u"中共江南省委员会 16表A19等于4表A19"_s));

        // 新河: table 4's total corrected to what tables 14 and 16 hold, both equalities pass;
        // 江南: table 16's total broken, its equality fails.
        const QString xinhe = u"00100010001"_s, jiangnan = u"0010001"_s;
        // Copies table 14's total into table 4. This also satisfies the equality with table 16, so
        // one changed cell removes two Findings.
        setReportCell(c, xinhe, u"15000400"_s, 19, 1, reportCell(c, xinhe, u"15001400"_s, 19, 1));
        // One more than the total that passed, say 120 to 121, is enough to break the equality.
        setReportCell(c, jiangnan, u"15001600"_s, 19, 1,
                      QString::number(reportCell(c, jiangnan, u"15001600"_s, 19, 1).toLongLong() + 1));

        const Checked second = check(c, dir, history, engine, {}, {false, whileRunning});
        QVERIFY2(second.outcome.completed, qPrintable(second.outcome.failures.join(u'\n')));
        const HistoryComparison &cmp = *second.comparison;
        QVERIFY(!cmp.firstCheck);
        // With 20 Findings in the first check, the second would have 1 new, 2 corrected and 18
        // still open, so 19 in all.
        QCOMPARE(cmp.newCount, 1);
        QCOMPARE(cmp.fixedCount, 2);
        QCOMPARE(cmp.openCount, first.outcome.findingCount - 2);
        QCOMPARE(cmp.newCount + cmp.openCount, second.outcome.findingCount);
        QCOMPARE(ComparisonLine(cmp),
                 u"与上次校核相比：新发现 1 条，仍存在 %1 条，已改正 2 条"_s.arg(cmp.openCount));
        QStringList fixed;
        for (const FixedFinding &f : cmp.fixed)
            fixed << f.description;
        // Sorted so that the test does not depend on the order of cmp.fixed. The text with 16表
        // comes first because '1' sorts before '4'.
        fixed.sort();
        QCOMPARE(fixed, (QStringList{u"中共新河市委员会 16表A19等于4表A19"_s,
                                     u"中共新河市委员会 4表A19等于14表A19"_s}));
        const QHash<QString, QString> after = descriptions(c);
        // The sizes are compared first because value() gives a default status for an id it does
        // not know, which could match the expected one by chance.
        QCOMPARE(cmp.statusById.size(), after.size());
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const FindingStatus expected = it.value() == u"中共江南省委员会 16表A19等于4表A19"_s
                                               ? FindingStatus::New
                                               : FindingStatus::Open;
            QVERIFY2(cmp.statusById.value(it.key()) == expected, qPrintable(it.value()));
        }

        // A check of one organization compares with the last check that covered it, restricted
        // to it: the other organizations' Findings are not corrected.
        const Checked one = check(c, dir, history, engine, {xinhe}, {false, whileRunning});
        // The baseline is the second check, which covered the whole tree and so this organization
        // too. No cell changed since, so all its Findings are still open and none is corrected.
        QVERIFY(one.comparison && !one.comparison->firstCheck);
        QCOMPARE(one.comparison->baselineId, cmp.checkId);
        QCOMPARE(ComparisonLine(*one.comparison),
                 u"与上次校核相比：新发现 0 条，仍存在 %1 条，已改正 0 条"_s.arg(one.outcome.findingCount));
        // It does not cover the whole tree: the next whole check compares with the whole one.
        const Checked whole = check(c, dir, history, engine, {}, {false, whileRunning});
        // The baseline is still the second check although the check of one organization was
        // recorded later. Against that narrower one, the other organizations' Findings would count
        // as new.
        QCOMPARE(whole.comparison->baselineId, cmp.checkId);
        QCOMPARE(whole.comparison->fixedCount, 0);
        // Each of the four checks was recorded, the one of a single organization included.
        QCOMPARE(history.checkCount(), 4);
    }

    // A check that fails part-way or is cancelled leaves the history as it was: the next
    // completed check still compares with the last completed one.
    // After a check, the stage 记录校核历史 shows a real percentage: its positions rise through
    // the record's steps to 100, and the Findings take their status.
    void recordingStageShowsHowFar()
    {
        const QString dir = m_root.filePath(u"stage"_s);
        QVERIFY(copyFolderFiles(m_demo, dir));
        CheckHistory history(dir + u"/history.db"_s);
        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        ContextFixture f(c, dir + u'/', {});
        // Run without a recorder, so the whole record is written inside MakeCheckResult and its
        // steps show on the gauge.
        CheckOutcome outcome = f.session.run();
        QVERIFY(outcome.completed);
        ProgressRecorder progress;
        const CheckResult result =
            MakeCheckResult(c, std::move(outcome), {},
                            {&history, {}, kDefaultHistoryKeep, {dir + u"/demo.db"_s, {}, u"memory"_s, {}}},
                            progress, nullptr);
        QVERIFY2(result.historyError.isEmpty(), qPrintable(result.historyError));
        QVERIFY(result.comparison);
        // Collects only the positions of the stage. A text event opens it if it carries the
        // stage's name and closes it if it carries another; a free event closes it too. Positions
        // of other stages are left out.
        QList<int> positions;
        bool inStage = false;
        for (const ProgressRecorder::Event &e : progress.events) {
            if (e.kind == u"text"_s)
                inStage = e.text == u"记录校核历史"_s;
            else if (e.kind == u"free"_s)
                inStage = false;
            else if (inStage && e.kind == u"pos"_s)
                positions << e.a;
        }
        // At least five positions, the first below 50 and the last 100, rule out a gauge that
        // merely jumps to its end. Equal neighbours are allowed, since is_sorted only refuses a
        // step back.
        QVERIFY2(positions.size() >= 5, qPrintable(QDebug::toString(positions)));
        QVERIFY2(std::is_sorted(positions.cbegin(), positions.cend()),
                 qPrintable(QDebug::toString(positions)));
        QVERIFY2(positions.first() < 50, qPrintable(QDebug::toString(positions)));
        QCOMPARE(positions.last(), 100);
        QVERIFY(!result.findings->empty());
        QCOMPARE((*result.findings)[0].status, FindingStatusText(FindingStatus::New));
        // The gauge is a local of this test, so the history must not keep hold of it once the
        // record is done.
        QVERIFY(!history.progress());
    }

    // The check result puts the Findings the check handed over into the register's order
    // while the history records them in the order written: each record still carries its own
    // status and its own stored reply, and the register comes out in its order.
    void statusesAndRepliesFollowTheRegisterOrder()
    {
        // Compares two orders of the same Findings. Statuses or replies matched by position in the
        // wrong order would land on other Findings, so the test first makes sure that the orders
        // differ.
        const QString dir = m_root.filePath(u"register-order"_s);
        QVERIFY(copyFolderFiles(m_demo, dir));
        CheckHistory history(dir + u"/history.db"_s);
        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        ProgressRecorder progress;
        // Used for both checks, so the second one finds the first in the same history. It holds a
        // pointer to history, which has to outlive it.
        const CheckRecording recording{
            &history, {}, kDefaultHistoryKeep, {dir + u"/demo.db"_s, {}, u"memory"_s, {}}};
        // Runs a check and returns its result. If asked, it also notes the ids in the order the
        // check handed the Findings over, which has to happen before the outcome is moved into
        // MakeCheckResult.
        const auto checked = [&](std::vector<QString> *written) {
            ContextFixture f(c, dir + u'/', {});
            f.session.setEngine(CheckEngine::Memory);
            CheckOutcome outcome = f.session.run();
            // QVERIFY returns without a value when it fails, which a lambda returning a
            // CheckResult cannot do, so it sits in a lambda of its own. A failure leaves only that
            // inner lambda and the code goes on, hence the second test of outcome.findings below.
            [&] { QVERIFY(outcome.completed && outcome.findings); }();
            if (written && outcome.findings)
                for (size_t i = 0; i < outcome.findings->size(); ++i)
                    written->push_back(outcome.findings->id(i));
            return MakeCheckResult(c, std::move(outcome), {}, recording, progress, nullptr);
        };
        const CheckResult first = checked(nullptr);
        QVERIFY(first.comparison);
        // A reply to the last Finding of the register, and 新河's table 4 corrected.
        const FindingStore &was = *first.findings;
        // Needs at least one Finding in the first check, since it takes the last one.
        const QString repliedId = was.id(was.size() - 1);
        // The text is kept because the second check's reply is recognized by its description, not
        // by this id.
        const QString repliedText = was.description(was.size() - 1).toString();
        // Stored before the second check, which has to bring the reply back from the history.
        StoreTypedReply(history, c, repliedId, u"已核实"_s);
        const QString xinhe = u"00100010001"_s;
        setReportCell(c, xinhe, u"15000400"_s, 19, 1, reportCell(c, xinhe, u"15001400"_s, 19, 1));
        const QString jiangnan = u"0010001"_s;
        // Table 16's total for 江南 goes up by one, which adds one new Finding among the open ones.
        setReportCell(c, jiangnan, u"15001600"_s, 19, 1,
                      QString::number(reportCell(c, jiangnan, u"15001600"_s, 19, 1).toLongLong() + 1));

        std::vector<QString> written;
        const CheckResult second = checked(&written);
        QVERIFY2(second.comparison, qPrintable(second.historyError));
        QCOMPARE(second.comparison->newCount, 1);
        const FindingStore &now = *second.findings;
        std::vector<QString> shown;
        for (size_t i = 0; i < now.size(); ++i)
            shown.push_back(now.id(i));
        // A guard on the test itself: if both orders were the same, the expectations below would
        // hold even without any reordering.
        QVERIFY2(shown != written,
                 "the check wrote its Findings in the register's order: nothing to reorder");
        QStringList registerOrder;
        // The database sorts the ids independently of the result, which gives the order to compare
        // with.
        for (const QString &row :
             rows(c, u"SELECT id FROM TMP_CONTENT ORDER BY rptid, CONTENTTYPE, CONTENTSCR"_s))
            registerOrder << row;
        QCOMPARE(QStringList(shown.cbegin(), shown.cend()), registerOrder);
        int replies = 0;
        for (size_t i = 0; i < now.size(); ++i) {
            const bool isNew = now.description(i) == u"中共江南省委员会 16表A19等于4表A19"_s;
            QCOMPARE(now.status(i), FindingStatusText(isNew ? FindingStatus::New : FindingStatus::Open));
            // Any reply that turns up has to be the stored one on the same description. The count
            // after the loop is needed as well, because with no replies at all the loop would
            // pass.
            if (!now.reply(i).isEmpty()) {
                ++replies;
                QCOMPARE(now.description(i).toString(), repliedText);
                QCOMPARE(now.reply(i), u"已核实"_s);
            }
        }
        QCOMPARE(replies, 1);
        QCOMPARE(second.comparison->repliesApplied, 1);
    }

    void incompleteCheckIsNotRecorded_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("midway"); // cancelled once the recorder had Findings
        QTest::newRow("fails") << false << false;
        QTest::newRow("cancelled") << true << false;
        QTest::newRow("cancelled while recorded") << true << true;
    }
    // A completed check, then one that is stopped, then a completed one again. The stopped one
    // must leave the history file the same byte for byte and must not become the baseline of the
    // third.
    void incompleteCheckIsNotRecorded()
    {
        QFETCH(bool, cancel);
        QFETCH(bool, midway);
        const QString dir = m_root.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(copyFolderFiles(m_demo, dir));
        const QString file = dir + u"/history.db"_s;
        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        // Kept outside the block because the first check's result is gone when the last line is
        // compared.
        qint64 findings = 0;
        {
            // The block closes the history before the file is read, so that the bytes compared are
            // those left on disk by a closed database.
            CheckHistory history(file);
            const Checked first = check(c, dir, history, CheckEngine::Memory);
            QVERIFY(first.comparison);
            findings = first.outcome.findingCount;
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray recorded = f.readAll();
        f.close();

        // Without its data table the check has to fail; nothing is cancelled in this row.
        if (!cancel)
            c.execute(u"ALTER TABLE RPTREPORTDATA RENAME TO RPTREPORTDATA_GONE"_s);
        {
            CheckHistory history(file);
            // Recorded while it runs in each row: "fails" passes {false, true, false}, "cancelled"
            // {true, true, false} and "cancelled while recorded" {false, true, true}.
            const Checked stopped =
                check(c, dir, history, CheckEngine::Memory, {}, {cancel && !midway, true, midway});
            // Makes sure the recorder had been given Findings, so that there was something to
            // discard.
            if (midway)
                QVERIFY(stopped.outcome.findingCount > 0);
            QVERIFY(!stopped.outcome.completed);
            QCOMPARE(stopped.outcome.cancelled, cancel);
            QVERIFY(!stopped.comparison);
            QCOMPARE(history.checkCount(), 1);
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), recorded);
        f.close();

        // Puts the table back, so the last check sees the same data as the first.
        if (!cancel)
            c.execute(u"ALTER TABLE RPTREPORTDATA_GONE RENAME TO RPTREPORTDATA"_s);
        CheckHistory history(file);
        const Checked again = check(c, dir, history, CheckEngine::Memory);
        QVERIFY(again.comparison);
        // As many still open as the first check found. Had the stopped check become the baseline,
        // Findings it never reached would show as new.
        QCOMPARE(ComparisonLine(*again.comparison),
                 u"与上次校核相比：新发现 0 条，仍存在 %1 条，已改正 0 条"_s.arg(findings));
    }

    // With the detail table a changed value keeps its Finding; Findings sharing a key keep
    // their own partner by description, and the one left over is corrected.
    void keyFromTheDetailTable()
    {
        // Fills the two tables by hand and calls record() directly, so that the keys and texts are
        // known exactly and no rule has to run.
        QTemporaryDir dir;
        auto c = openEmptySqlite(dir);
        execAll(
            *c,
            {u"CREATE TABLE TMP_CONTENT(id VARCHAR(100), RPTID VARCHAR(10), RPTSCR VARCHAR(1000), "
             "CONTENTSCR VARCHAR(1000), CONTENTTYPE VARCHAR(1000), CONTENTREVERT VARCHAR(500))"_s,
             u"CREATE TABLE TMP_CONTENTDETAIL(id VARCHAR(100), D0107 VARCHAR(100), RULESOURCE VARCHAR(20), "
             "RULEFILE VARCHAR(300), RULETEMPLATE VARCHAR(100), RULECHECKID VARCHAR(100), "
             "RULEFORMULAID VARCHAR(300), BUILTINNO INTEGER, S_FID VARCHAR(300), LEFTVALUE VARCHAR(100), "
             "RIGHTVALUE VARCHAR(100), NUMERATOR VARCHAR(100), DENOMINATOR VARCHAR(100))"_s});
        // id, org, built-in number, description
        const auto fill = [&](const QList<QStringList> &findings) {
            execAll(*c, {u"DELETE FROM TMP_CONTENT"_s, u"DELETE FROM TMP_CONTENTDETAIL"_s});
            // Each entry holds id, organization, built-in number and description, in that order.
            // The values go into the statement as they are, so none may contain a single quote.
            for (const QStringList &f : findings)
                execAll(
                    *c,
                    {u"INSERT INTO TMP_CONTENT VALUES('%1', '15000400', '第4表', '%2', '比重大的要审核', '')"_s
                         .arg(f[0], f[3]),
                     u"INSERT INTO TMP_CONTENTDETAIL(id, D0107, RULESOURCE, RULEFILE, RULETEMPLATE, "
                     u"RULECHECKID, "
                     "RULEFORMULAID, BUILTINNO) VALUES('%1', '%2', '内置校核', NULL, NULL, NULL, NULL, %3)"_s
                         .arg(f[0], f[1], f[2])});
        };
        CheckHistory history(dir.filePath(u"history.db"_s));
        const CheckRun run{u"db"_s, {}, u"memory"_s, {}};
        // a has a key of its own; b, c and d share organization O2 and number 7 and differ only in
        // description.
        fill({{u"a"_s, u"O1"_s, u"7"_s, u"O1 比重为 40%"_s},
              {u"b"_s, u"O2"_s, u"7"_s, u"O2 A5 比重为 50%"_s},
              {u"c"_s, u"O2"_s, u"7"_s, u"O2 A6 比重为 60%"_s},
              {u"d"_s, u"O2"_s, u"7"_s, u"O2 A7 比重为 70%"_s}});
        QVERIFY(history.record(*c, run).firstCheck);
        // All ids are new, so nothing can be matched by id. e is a with 45% in place of 40%; f and
        // g are d and b in swapped order; h belongs to an organization not seen before; c has no
        // partner.
        fill({{u"e"_s, u"O1"_s, u"7"_s, u"O1 比重为 45%"_s},
              {u"f"_s, u"O2"_s, u"7"_s, u"O2 A7 比重为 70%"_s},
              {u"g"_s, u"O2"_s, u"7"_s, u"O2 A5 比重为 50%"_s},
              {u"h"_s, u"O3"_s, u"7"_s, u"O3 比重为 40%"_s}});
        const HistoryComparison cmp = history.record(*c, run);
        // New is h, still open are e, f and g, corrected is c.
        QCOMPARE(ComparisonLine(cmp), u"与上次校核相比：新发现 1 条，仍存在 3 条，已改正 1 条"_s);
        // Still open although its text changed, because its key matches and no other Finding
        // shares it.
        QCOMPARE(cmp.statusById.value(u"e"_s), FindingStatus::Open);
        QCOMPARE(cmp.statusById.value(u"h"_s), FindingStatus::New);
        QCOMPARE(cmp.fixed,
                 (QList<FixedFinding>{{u"第4表"_s, u"O2 A6 比重为 60%"_s, u"比重大的要审核"_s, u"O2"_s}}));
    }

    // Without a History entry, or with an empty one, the default name is expected; a relative path
    // counts from the folder of the settings.
    void historyFileFromTheSettings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("file");
        QTest::newRow("absent") << QByteArray() << u"reportcheck-history.db"_s;
        QTest::newRow("empty") << QByteArray("[Check]\r\nHistory=\r\n") << u"reportcheck-history.db"_s;
        QTest::newRow("relative") << QByteArray("[Check]\r\nHistory=sub/h.db\r\n") << u"sub/h.db"_s;
    }
    void historyFileFromTheSettings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, file);
        QTemporaryDir dir;
        QFile f(dir.filePath(u"statistics.ini"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[ValidDataBase]\r\nProvider=SQLite\r\n" + ini);
        f.close();
        QCOMPARE(HistoryFilePath(dir.path()), QDir::cleanPath(dir.filePath(file)));
    }

    // Settings shared read-only (/etc/reportcheck/): each user's history in their own folder,
    // so that a check is still recorded and reportcheck-batch still runs.
    void historyFileBesideReadOnlySettings()
    {
        // The second folder takes the place of the user's data folder, so the test does not write
        // into the real one.
        QTemporaryDir dir, data;
        QFile f(dir.filePath(u"statistics.ini"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[ValidDataBase]\r\nProvider=SQLite\r\n");
        f.close();
        // Remembered so that the folder can be made writable again; otherwise the temporary folder
        // could not be emptied at the end.
        const QFileDevice::Permissions was = QFile::permissions(dir.path());
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Asked after the change and before it is undone: root may write regardless of
        // permissions, and then the case cannot be tested.
        const bool readOnly = !QFileInfo(dir.path()).isWritable();
        const QByteArray xdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        const QString file = HistoryFilePath(dir.path());
        // A null array means the variable was not set, an empty one that it was set to nothing.
        // Telling them apart restores the environment exactly for the tests that follow.
        if (xdg.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", xdg);
        // Done before the first macro that can leave the test, so a skip or a failure does not
        // leave the folder read-only.
        QFile::setPermissions(dir.path(), was);
        if (!readOnly)
            QSKIP("this user writes into every folder (root)");
        QCOMPARE(file, data.filePath(u"reportcheck/reportcheck-history.db"_s));
        // The reportcheck folder did not exist in the new data folder, so opening the history also
        // shows that it gets created on the way.
        CheckHistory history(file);
        QCOMPARE(history.checkCount(), 0);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so the code moc generates for it has to be
// included here, after the class.
QTEST_MAIN(TstHistory)
#include "tst_history.moc"
