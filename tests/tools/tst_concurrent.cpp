// Two reportcheck-batch runs against one statistics database, as an office meets them (a
// scheduled run and a colleague's): started together, once the first holds the database, or
// while it writes its Findings; the same or different organizations; either check path; on
// SQLite and on the PostgreSQL server. Each run either ends with its own exact register or is
// told that another check is running, never with a register mixed from both; a run killed with
// SIGKILL does not keep the next one waiting.
#include "BatchDriver.h"
#include "NumberText.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTest>
#include <csignal>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using namespace BatchDriver;

namespace {

const QString kBusy = u"另一个校核正在进行："_s;
const QString kOneBranch = u"0010001"_s; // 中共江南省委员会, whose subordinates form one scope

QStringList csvLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// One started run, its register in csv.
struct Started
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString csv;
};

} // namespace

class TstConcurrent : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_demo;
    QHash<QString, QStringList> m_expected; // register by scope ("all", "branch"), run alone
    QStringList m_branch;                   // the organizations of one province
    QString m_dir;                          // the folder of the engine in use
    QString m_engine;
    int m_runs = 0;

    std::unique_ptr<TConnection> connect()
    {
        auto c = std::make_unique<TConnection>();
        c->open(ReadDatabaseSettings(m_dir), m_dir);
        return c;
    }

    void useEngine(const QString &engine)
    {
        if (engine == m_engine)
            return;
        m_engine = engine;
        m_dir = m_root.filePath(engine);
        QVERIFY(copyFolderFiles(m_demo, m_dir));
        if (engine == u"postgres"_s) {
            if (!pgConfigured())
                QSKIP("no PostgreSQL test server");
            QFile::remove(m_dir + u"/demo.db"_s);
            auto pg = openFreshPg(u"concurrent"_s);
            createStatisticsSchema(*pg);
            TConnection lite;
            lite.openSqlite(m_demo + u"/demo.db"_s);
            copyStatisticsTables(lite, *pg);
            QFile ini(m_dir + u"/statistics.ini"_s);
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(pgIniFor(u"concurrent"_s));
        }
    }

    Started start(const QString &scope, const QString &path, int wait = 0)
    {
        Started s;
        s.csv = m_dir + u"/run%1.csv"_s.arg(++m_runs);
        QStringList args = {u"--dir"_s, m_dir, u"--no-history"_s, u"--engine"_s, path, u"--out"_s, s.csv};
        if (scope == u"branch"_s)
            for (const QString &code : m_branch)
                args << u"--org"_s << code;
        if (wait > 0)
            args << u"--wait"_s << QString::number(wait);
        s.process->start(binDir() + u"/reportcheck-batch"_s, args);
        s.process->waitForStarted();
        return s;
    }

    // Ended with its own exact register, or told at once who holds the database (mustBeBusy:
    // only that).
    void verifyOwnOrBusy(Started &s, const QString &scope, bool mayBeBusy = true, bool mustBeBusy = false)
    {
        if (s.process->state() != QProcess::NotRunning)
            QVERIFY(s.process->waitForFinished(300000));
        QVERIFY(!mustBeBusy || s.process->exitCode() == 2);
        const QString err = QString::fromUtf8(s.process->readAllStandardError());
        const QString out = QString::fromUtf8(s.process->readAllStandardOutput());
        if (s.process->exitCode() == 2 && mayBeBusy) {
            QVERIFY2(err.startsWith(kBusy + QSysInfo::machineHostName() + u'，'), qPrintable(err));
            QVERIFY2(err.contains(u"请稍后再试"_s), qPrintable(err));
            QVERIFY(!QFile::exists(s.csv));
            return;
        }
        QVERIFY2(s.process->exitCode() == 0, qPrintable(err));
        QCOMPARE(csvLines(s.csv), m_expected.value(scope));
        QVERIFY2(out.contains(u"问题合计：%1\n"_s.arg(GroupedCount(m_expected.value(scope).size() - 1))),
                 qPrintable(out));
    }

    bool holderRowPresent()
    {
        auto c = connect();
        return TableExists(*c, u"TMP_CHECKLOCK"_s) &&
               !rows(*c, u"SELECT S_TOKEN FROM TMP_CHECKLOCK"_s).isEmpty();
    }
    bool findingsWritten()
    {
        auto c = connect();
        return TableExists(*c, u"TMP_CONTENT"_s) &&
               rows(*c, u"SELECT COUNT(*) FROM TMP_CONTENT"_s).value(0).toLongLong() > 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_demo = m_root.filePath(u"demo"_s);
        const QString failed = writeDemo(m_demo, 600, 11);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Each scope's register from a run on its own.
        m_dir = m_demo;
        {
            auto c = connect();
            m_branch =
                rows(*c, u"SELECT D0107 FROM D01 WHERE D0107 LIKE '%1%' ORDER BY D0107"_s.arg(kOneBranch));
            QVERIFY(m_branch.size() > 10);
        }
        for (const QString &scope : {u"all"_s, u"branch"_s}) {
            Started s = start(scope, u"memory"_s);
            QVERIFY(s.process->waitForFinished(300000));
            QCOMPARE(s.process->exitCode(), 0);
            m_expected[scope] = csvLines(s.csv);
            QVERIFY(m_expected[scope].size() > 10);
        }
        QVERIFY(m_expected[u"all"_s] != m_expected[u"branch"_s]);
    }

    void twoChecks_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("offset"); // together, locked (the first holds it), writing
        QTest::addColumn<QString>("scopeA");
        QTest::addColumn<QString>("scopeB");
        QTest::addColumn<QString>("pathA");
        QTest::addColumn<QString>("pathB");
        QTest::addColumn<int>("wait"); // --wait of both
        for (const QString &engine : TestSupport::engines()) {
            const auto row = [&](const char *name) {
                return &(QTest::newRow(qPrintable(engine + u' ' + QLatin1StringView(name))) << engine);
            };
            *row("together same memory")
                << u"together"_s << u"all"_s << u"all"_s << u"memory"_s << u"memory"_s << 0;
            *row("together different sql")
                << u"together"_s << u"all"_s << u"branch"_s << u"sql"_s << u"sql"_s << 0;
            *row("locked same sql") << u"locked"_s << u"branch"_s << u"branch"_s << u"sql"_s << u"memory"_s
                                    << 0;
            *row("locked different memory")
                << u"locked"_s << u"branch"_s << u"all"_s << u"memory"_s << u"memory"_s << 0;
            *row("writing different")
                << u"writing"_s << u"all"_s << u"branch"_s << u"sql"_s << u"memory"_s << 0;
            *row("writing same") << u"writing"_s << u"all"_s << u"all"_s << u"memory"_s << u"sql"_s << 0;
            *row("together waiting") << u"together"_s << u"all"_s << u"branch"_s << u"memory"_s << u"sql"_s
                                     << 300;
            *row("writing waiting") << u"writing"_s << u"branch"_s << u"all"_s << u"sql"_s << u"memory"_s
                                    << 300;
        }
    }
    void twoChecks()
    {
        QFETCH(QString, engine);
        QFETCH(QString, offset);
        QFETCH(QString, scopeA);
        QFETCH(QString, scopeB);
        QFETCH(QString, pathA);
        QFETCH(QString, pathB);
        QFETCH(int, wait);
        useEngine(engine);
        {
            // The states waited on below are the first run's own.
            auto c = connect();
            for (const QString &table : {u"TMP_CONTENT"_s, u"TMP_CHECKLOCK"_s})
                if (TableExists(*c, table))
                    c->execute(u"DROP TABLE "_s + table);
        }
        Started a = start(scopeA, pathA, wait);
        if (offset == u"locked"_s)
            QTRY_VERIFY_WITH_TIMEOUT(holderRowPresent() || a.process->state() == QProcess::NotRunning,
                                     120000);
        else if (offset == u"writing"_s)
            QTRY_VERIFY_WITH_TIMEOUT(findingsWritten() || a.process->state() == QProcess::NotRunning, 120000);
        const bool aHeldIt = offset != u"together"_s && a.process->state() != QProcess::NotRunning;
        Started b = start(scopeB, pathB, wait);
        QVERIFY(b.process->waitForFinished(300000));
        // The first held the database from before the second started until after it ended
        // (its holder row goes when it lets go).
        const bool aHoldsIt = aHeldIt && holderRowPresent();
        verifyOwnOrBusy(b, scopeB, wait == 0, wait == 0 && aHoldsIt);
        verifyOwnOrBusy(a, scopeA, wait == 0);
    }

    // The holder killed outright: the next run gets the database within its --wait.
    void killedHolderDoesNotBlock_data()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &engine : TestSupport::engines())
            QTest::newRow(qPrintable(engine)) << engine;
    }
    void killedHolderDoesNotBlock()
    {
        QFETCH(QString, engine);
        useEngine(engine);
        {
            auto c = connect();
            if (TableExists(*c, u"TMP_CHECKLOCK"_s))
                c->execute(u"DROP TABLE TMP_CHECKLOCK"_s);
        }
        Started a = start(u"all"_s, u"sql"_s);
        QTRY_VERIFY_WITH_TIMEOUT(holderRowPresent(), 120000);
        ::kill(pid_t(a.process->processId()), SIGKILL);
        QVERIFY(a.process->waitForFinished(30000));
        // Its holder row stays behind; the lock went with the process (SQLite at once, the
        // server when it sees the connection closed).
        QVERIFY(holderRowPresent());
        Started b = start(u"branch"_s, u"memory"_s, 20);
        verifyOwnOrBusy(b, u"branch"_s, false);
    }
};

QTEST_GUILESS_MAIN(TstConcurrent)
#include "tst_concurrent.moc"
