// The check session: on the demo database the same Findings on SQLite and on the PostgreSQL
// server from every source of rules, and an outcome that tells how each way of ending went;
// the Findings it hands over are the work tables' own, in the register's order.
#include "AppError.h"
#include "CheckSession.h"
#include "FindingRecord.h"
#include "FindingWriter.h"
#include "RunChecks.h"
#include "SqlDialect.h"
#include "StatisticsSchema.h"
#include "TestSupport.h"
#include "WorkTables.h"

#include <QProcess>
#include <QSet>
#include <QTest>
#include <thread>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

QStringList findings(TConnection &c)
{
    QStringList out =
        rows(c, u"SELECT RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, CONTENTREVERT FROM TMP_CONTENT"_s);
    out.sort();
    return out;
}

// A statistics database with its tables and no rows.
std::unique_ptr<TConnection> emptyStatistics(const QTemporaryDir &dir)
{
    auto c = openEmptySqlite(dir);
    execAll(*c, StatisticsSchemaStatements());
    c->dialect().attach(c->database());
    return c;
}

// Asks its session to stop when the check names the given stage, as 取消 does from the
// window (here synchronously, so that the stage is exact).
class CancellingProgress : public ProgressFactory
{
public:
    QString at;
    CheckSession *session = nullptr;
    std::unique_ptr<ProgressSink> create() override
    {
        struct Sink : ProgressSink
        {
            CancellingProgress &f;
            int pos = 0;
            explicit Sink(CancellingProgress &owner) : f(owner) {}
            void setText(const QString &text) override { setStage(text); }
            void setRange(int, int) override {}
            void setMaximum(int) override {}
            int position() const override { return pos; }
            void setPosition(int p) override { pos = p; }
            void processEvents() override {}
            void setStage(const QString &stage) override
            {
                if (stage == f.at && f.session)
                    f.session->requestCancel();
            }
        };
        return std::make_unique<Sink>(*this);
    }
};

QString makeDemo(const QTemporaryDir &dir, int orgs, bool manyFindings = false)
{
    QProcess p;
    QStringList args{dir.path(), u"--orgs"_s, QString::number(orgs), u"--force"_s};
    if (manyFindings)
        args << u"--many-findings"_s;
    p.start(binDir() + u"/reportcheck-demo"_s, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return dir.path() + u'/';
}

// Every field of a record, for a message that names what differs.
QString recordText(const FindingRecord &r)
{
    return QStringList{r.id,
                       r.rptId,
                       r.table,
                       r.description,
                       r.category,
                       r.reply,
                       r.orgCode,
                       r.source,
                       r.ruleFile,
                       r.ruleTemplate,
                       r.checkId,
                       r.formulaId,
                       QString::number(r.builtinNumber),
                       r.fid,
                       r.left,
                       r.right,
                       r.numerator,
                       r.denominator,
                       r.orgName,
                       r.parentCode,
                       r.parentName,
                       r.status}
        .join(u'|');
}

qint64 count(TConnection &c)
{
    return rows(c, u"SELECT COUNT(*) AS N FROM TMP_CONTENT"_s).value(0).toLongLong();
}

// The demo's SQLite file, or a copy of its tables on a fresh database of the test server:
// the database a check of that engine runs on.
struct DemoDatabase
{
    TConnection lite;
    std::unique_ptr<TConnection> pg;
    TConnection *c = &lite;

    DemoDatabase(const QTemporaryDir &dir, const QString &engine, const QString &pgName)
    {
        lite.openSqlite(dir.filePath(u"demo.db"_s));
        if (engine != u"sqlite"_s) {
            pg = openFreshPg(pgName);
            createStatisticsSchema(*pg);
            copyStatisticsTables(lite, *pg);
            pg->dialect().attach(pg->database());
            c = pg.get();
        }
    }
};

} // namespace

class TstCheckSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void demoGivesTheSameFindingsOnBothEngines()
    {
        QTemporaryDir dir;
        const QString demo = binDir() + u"/reportcheck-demo"_s;
        QVERIFY2(QFileInfo::exists(demo), qPrintable(demo));
        QProcess p;
        p.start(demo, {dir.path(), u"--orgs"_s, u"400"_s, u"--seed"_s, u"7"_s, u"--force"_s});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QString programDir = dir.path() + u'/';

        TConnection lite;
        lite.openSqlite(dir.filePath(u"demo.db"_s));
        ContextFixture f(lite, programDir);
        const CheckOutcome outcome = f.session.run();
        QVERIFY2(outcome.completed, qPrintable(outcome.failures.join(u'\n')));
        QVERIFY(outcome.prepared);
        QVERIFY(!outcome.cancelled);
        QCOMPARE(f.prompt.shown.size(), 0);
        QCOMPARE(f.progress.live(), 0);
        const QStringList onSqlite = findings(lite);
        QCOMPARE(outcome.findingCount, onSqlite.size());

        // Every source of rules contributes: the rule tables (types 3 and 4), the rule files
        // (every other formula category) and the built-in checks.
        const QSet<QString> builtin{u"不应为零(应该有数据)"_s, u"校核未通过"_s, u"比重大的要审核"_s,
                                    u"比重小的要审核"_s};
        QSet<QString> tables, files, fixed;
        for (const QString &r : onSqlite) {
            const QStringList cells = r.split(u'\t');
            QCOMPARE(cells.size(), 5);
            QCOMPARE(cells[4], QString());
            const QString &category = cells[3];
            if (category.startsWith(u"原库中表"_s))
                tables << category;
            else if (builtin.contains(category))
                fixed << category;
            else
                files << category;
        }
        QVERIFY2(!tables.isEmpty(), "no Finding of the rule tables");
        QVERIFY2(!files.isEmpty(), "no Finding of the rule files");
        QCOMPARE(fixed, builtin);

        auto pg = openFreshPg(u"checksession"_s);
        createStatisticsSchema(*pg);
        copyStatisticsTables(lite, *pg);
        pg->dialect().attach(pg->database());
        ContextFixture g(*pg, programDir);
        const CheckOutcome onServer = g.session.run();
        QVERIFY2(onServer.completed, qPrintable(onServer.failures.join(u'\n')));
        QCOMPARE(g.prompt.shown.size(), 0);
        QCOMPARE(g.progress.live(), 0);
        const QStringList onPostgres = findings(*pg);
        QCOMPARE(onPostgres, onSqlite);
        QCOMPARE(onServer.findingCount, outcome.findingCount);
    }

    // The in-memory path hands its Findings over: put into the register's order they are
    // TMP_CONTENT's as read back, record for record and field for field, whether the check
    // completed or was cancelled half-way through the built-in checks.
    void handedOverFindingsAreTheTables_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("cancelAt");
        QTest::addColumn<bool>("midStage");
        for (const QString &e : engines()) {
            QTest::newRow(qPrintable(e + u" completed"_s)) << e << QString() << false;
            QTest::newRow(qPrintable(e + u" cancelled"_s)) << e << u"内置校核"_s << false;
            // With rows held by the writer and parts of later chunks made ready.
            QTest::newRow(qPrintable(e + u" cancelled amid the formula rules"_s))
                << e << u"校核规则"_s << true;
        }
    }
    void handedOverFindingsAreTheTables()
    {
        QFETCH(QString, engine);
        QFETCH(QString, cancelAt);
        QFETCH(bool, midStage);
        QTemporaryDir dir;
        // Several ranges of organizations, so that the parts come from the evaluator threads.
        const QString programDir = makeDemo(dir, midStage ? 700 : 60, true);
        QVERIFY(!programDir.isEmpty());
        DemoDatabase db(dir, engine, u"handover"_s);
        TConnection *c = db.c;
        CancellingProgress progress;
        PromptRecorder prompt;
        CheckSession session(*c, programDir, {}, progress, prompt);
        progress.session = &session;
        // Cancelled at the stage's start, or once its first part of Findings is written.
        struct CancelAfterPart : CheckRunObserver
        {
            CheckSession *session = nullptr;
            qint64 written = -1;
            void stageEnded(const QString &, qint64) override {}
            void partWritten(qint64 rows) override
            {
                if (written < 0 && rows > 0) {
                    written = rows;
                    session->requestCancel();
                }
            }
        } afterPart;
        if (midStage) {
            afterPart.session = &session;
            session.setObserver(&afterPart);
        } else {
            progress.at = cancelAt;
        }
        const CheckOutcome outcome = session.run();
        QCOMPARE(outcome.cancelled, !cancelAt.isEmpty());
        QVERIFY(outcome.prepared);
        QVERIFY(outcome.findings);
        FindingStore &handed = *outcome.findings;
        QCOMPARE(qint64(handed.size()), outcome.findingCount);
        QVERIFY(outcome.findingCount > (cancelAt.isEmpty() ? 1000 : 0));
        if (midStage) {
            // Stopped after its first part: what it wrote then and what it held, not the rest.
            QVERIFY(afterPart.written > 0);
            QVERIFY(outcome.findingCount >= afterPart.written);
            QVERIFY2(outcome.findingCount < 700 * 10, qPrintable(QString::number(outcome.findingCount)));
        }
        QVERIFY(OrderAsRegister(*c, handed));

        FindingStore read;
        ReadFindingRecords(*c, read);
        QCOMPARE(handed.size(), read.size());
        QCOMPARE(handed.withDetail(), read.withDetail());
        for (size_t i = 0; i < read.size(); ++i)
            QCOMPARE(recordText(handed[i]), recordText(read[i]));
        session.releaseDatabase();

        // A row of the table that the store lacks, or one it holds that the table lacks, is
        // found out: the Findings are then read.
        if (engine != u"sqlite"_s) {
            c->execute(u"DELETE FROM TMP_CONTENT WHERE id = '%1'"_s.arg(read[read.size() / 2].id));
            QVERIFY(!OrderAsRegister(*c, handed));
        }
    }

    // The register's order on SQLite is that of UTF-8 bytes, which the store's sort keeps on
    // texts whose UTF-16 order differs (beyond U+FFFF against the units above U+E000), CJK
    // against ASCII, prefixes and empty texts.
    void sortedAsTheEngineSorts_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("beyond U+FFFF") << QStringList{u"\U00020BB7"_s, u"\uFF01"_s,      u"\uE000"_s,
                                                      u"\uD7FF"_s,     u"\U0001F600a"_s, u"\U0001F600"_s};
        QTest::newRow("ascii and cjk") << QStringList{u"第7表"_s, u"7"_s, u"z"_s, u"Z"_s, u"名"_s, u"~"_s};
        QTest::newRow("prefixes and empty")
            << QStringList{u"ab"_s, u""_s, u"abc"_s, u"a"_s, u"ab "_s, u"a\u00E9"_s, u"ab\u0001"_s};
    }
    void sortedAsTheEngineSorts()
    {
        QFETCH(QStringList, texts);
        QTemporaryDir dir;
        auto c = openEmptySqlite(dir);
        c->execute(kCreateTmpContent);
        std::vector<FindingRecord> records;
        {
            FindingWriter w(*c);
            w.setLanded([&records](const QString &id, const FindingWriter::Finding &f) {
                records.push_back(RecordOfWritten(id, f));
            });
            // Each text as table, as category and as description beside a shared first key.
            for (const QString &t : texts) {
                w.write(t, u"表"_s, u"x"_s, u"y"_s);
                w.write(u"1"_s, u"表"_s, u"x"_s, t);
                w.write(u"1"_s, u"表"_s, t, u""_s);
            }
            w.finish();
        }
        FindingStore store(std::move(records), false);
        QVERIFY(OrderAsRegister(*c, store));
        QStringList sorted, read;
        for (const FindingRecord &r : store)
            sorted << QStringList{r.rptId, r.category, r.description}.join(u'|');
        FindingStore tables;
        ReadFindingRecords(*c, tables);
        for (const FindingRecord &r : tables)
            read << QStringList{r.rptId, r.category, r.description}.join(u'|');
        QCOMPARE(sorted, read);
    }

    // Without the rule tables preparation stops: no check runs, the register is untouched,
    // and the error is returned for the caller to report, not shown.
    void preparationFails()
    {
        QTemporaryDir dir;
        auto c = openEmptySqlite(dir);
        ContextFixture f(*c);
        const CheckOutcome outcome = f.session.run();
        QVERIFY(!outcome.prepared);
        QVERIFY(!outcome.completed);
        QCOMPARE(outcome.failures.size(), 1);
        QVERIFY2(outcome.failures[0].contains(u"RPTCHECKRULE"_s), qPrintable(outcome.failures[0]));
        QCOMPARE(outcome.findingCount, -1);
        QCOMPARE(f.prompt.shown.size(), 0);
        QCOMPARE(f.progress.live(), 0);
    }

    void prepareOnly()
    {
        QTemporaryDir dir;
        auto c = emptyStatistics(dir);
        ContextFixture f(*c);
        const CheckOutcome outcome = f.session.prepareOnly();
        QVERIFY(outcome.prepared);
        QVERIFY(!outcome.completed);
        QVERIFY(outcome.failures.isEmpty());
        QCOMPARE(rows(*c, u"SELECT COUNT(*) FROM TMP_FORMULA"_s), QStringList{u"0"_s});
    }

    // A cancel asked for from another thread reaches the context and the outcome.
    void cancelFromAnotherThread()
    {
        QTemporaryDir dir;
        auto c = emptyStatistics(dir);
        ContextFixture f(*c);
        QVERIFY(!f.ctx.cancelled());
        std::thread([&] { f.session.requestCancel(); }).join();
        QVERIFY(f.ctx.cancelled());
        const CheckOutcome outcome = f.session.run();
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.completed);
    }

    // 取消 at each stage of the statement path (the in-memory path's are tst_crosspath's): the
    // check stops there, says it was cancelled (not that it failed), and every Finding
    // written before the stop stays.
    void cancelAtEachStage_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("stage");
        for (const QString &e : engines())
            for (const QString &stage : {u"正在解析校核公式"_s, u"校核规则"_s, u"内置校核"_s, u"写入问题"_s})
                QTest::newRow(qPrintable(e + u' ' + stage)) << e << stage;
    }
    void cancelAtEachStage()
    {
        QFETCH(QString, engine);
        QFETCH(QString, stage);
        QTemporaryDir dir;
        const QString programDir = makeDemo(dir, 150);
        QVERIFY(!programDir.isEmpty());
        DemoDatabase db(dir, engine, u"cancelstage"_s);
        TConnection *c = db.c;
        // The whole check, for comparison.
        qint64 whole = 0;
        {
            ContextFixture full(*c, programDir);
            full.session.setEngine(CheckEngine::Sql);
            QVERIFY(full.session.run().completed);
            whole = count(*c);
        }
        QVERIFY(whole > 0);

        CancellingProgress progress;
        progress.at = stage;
        PromptRecorder prompt;
        CheckSession session(*c, programDir, {}, progress, prompt);
        progress.session = &session;
        session.setEngine(CheckEngine::Sql);
        const CheckOutcome outcome = session.run();
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.completed);
        for (const auto &shown : prompt.shown)
            QVERIFY2(!shown.text.startsWith(u"校核未能全部完成"_s), qPrintable(shown.detail));
        if (stage == u"正在解析校核公式"_s) {
            QVERIFY(!outcome.prepared);
            return;
        }
        QVERIFY(outcome.prepared);
        const qint64 kept = count(*c);
        QCOMPARE(outcome.findingCount, kept);
        if (stage == u"校核规则"_s)
            QCOMPARE(kept, 0); // stopped before its first row
        else if (stage == u"内置校核"_s)
            QVERIFY(kept > 0 && kept < whole);
        else
            QCOMPARE(kept, whole); // everything was written when the cancel came
    }
};

QTEST_GUILESS_MAIN(TstCheckSession)
#include "tst_checksession.moc"
