// One check at a time per statistics database, in one process as across processes: a second
// check on the database is told who holds it and leaves the holder's work tables alone; it may
// wait for the holder; a lock of another program on an SQLite file is told as such; the lock
// ends with its connection.
#include "CheckLock.h"
#include "CheckSession.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTest>
#include <sqlite3.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

QStringList findings(TConnection &c)
{
    QStringList out = rows(c, u"SELECT RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE FROM TMP_CONTENT"_s);
    out.sort();
    return out;
}

} // namespace

class TstCheckLock : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_demo; // the demo's folder: its database and rule files

    // A database of the engine with the demo's statistics tables; a second connection to it
    // comes from openAgain().
    QString m_engine, m_sqlite, m_pgDir;

    std::unique_ptr<TConnection> openAgain()
    {
        auto c = std::make_unique<TConnection>();
        if (m_engine == u"sqlite"_s) {
            c->openSqlite(m_sqlite);
        } else {
            c->open(ReadDatabaseSettings(m_pgDir), m_pgDir);
        }
        return c;
    }

    void prepareDatabase(const QString &engine)
    {
        m_engine = engine;
        if (engine == u"sqlite"_s) {
            m_sqlite = m_root.filePath(u"lock.db"_s);
            QFile::remove(m_sqlite);
            QVERIFY(QFile::copy(m_demo + u"/demo.db"_s, m_sqlite));
            return;
        }
        if (!pgConfigured())
            QSKIP("no PostgreSQL test server");
        auto pg = openFreshPg(u"checklock"_s);
        createStatisticsSchema(*pg);
        TConnection lite;
        lite.openSqlite(m_demo + u"/demo.db"_s);
        copyStatisticsTables(lite, *pg);
        m_pgDir = m_root.filePath(u"pg"_s);
        QDir().mkpath(m_pgDir);
        QFile ini(m_pgDir + u"/statistics.ini"_s);
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(pgIniFor(u"checklock"_s));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_demo = m_root.filePath(u"demo"_s);
        const QString failed = writeDemo(m_demo, 40, 11);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void engines_data()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &e : TestSupport::engines())
            QTest::newRow(qPrintable(e)) << e;
    }

    // The second check is told at once who holds the database and changes nothing of the
    // holder's work tables; once the holder is done it runs.
    void secondCheckIsToldWhoHoldsIt_data() { engines_data(); }
    void secondCheckIsToldWhoHoldsIt()
    {
        QFETCH(QString, engine);
        prepareDatabase(engine);
        auto first = openAgain();
        auto second = openAgain();
        auto a = std::make_unique<ContextFixture>(*first, m_demo, QStringList{u"0010001"_s});
        QVERIFY(a->session.run().completed);
        const QStringList own = findings(*first);
        QVERIFY(!own.isEmpty());

        // A check that holds the database (the session stays alive until its result is read).
        ContextFixture b(*second, m_demo);
        const CheckOutcome busy = b.session.run();
        QVERIFY(busy.busy);
        QVERIFY(!busy.prepared);
        CheckLock probe(*second);
        QVERIFY(!probe.tryAcquire());
        const CheckLockHolder holder = probe.holder();
        QCOMPARE(holder.computer, QSysInfo::machineHostName());
        QVERIFY(!holder.user.isEmpty());
        QVERIFY(QDateTime::fromString(holder.started, u"yyyy-MM-dd HH:mm:ss"_s).isValid());
        QCOMPARE(busy.failures, QStringList{u"另一个校核正在进行：%1，%2，开始于 %3，请稍后再试"_s.arg(
                                    holder.computer, holder.user, holder.started)});
        QCOMPARE(findings(*first), own);

        // Waiting: the holder ends while the second is asked.
        ContextFixture c(*second, m_demo);
        QString asked;
        c.session.setLockWait({0, [&](const QString &message) {
                                   asked = message;
                                   a.reset();
                                   return true;
                               }});
        const CheckOutcome waited = c.session.run();
        QCOMPARE(asked, busy.failures.value(0));
        QVERIFY2(waited.completed, qPrintable(waited.failures.join(u'\n')));
        QVERIFY(findings(*second).size() > own.size());
    }

    // A wait in seconds ends with the message when the holder stays; a lock whose connection
    // ended (a holder cut off) blocks nobody. (A process killed outright: tst_concurrent.)
    // Sessions one after another on one connection share its lock.
    void lockEndsWithItsConnection_data() { engines_data(); }
    void lockEndsWithItsConnection()
    {
        QFETCH(QString, engine);
        prepareDatabase(engine);
        auto holderConnection = openAgain();
        auto other = openAgain();
        auto lock = std::make_unique<CheckLock>(*holderConnection);
        QVERIFY(lock->tryAcquire());
        {
            ContextFixture f(*other, m_demo);
            f.session.setLockWait({1, {}});
            const CheckOutcome o = f.session.run();
            QVERIFY(o.busy);
            QVERIFY(o.failures.value(0).startsWith(u"另一个校核正在进行："_s));
        }
        // The holder's connection ends without a word (its row stays behind); the server
        // ends its session, and the lock, as soon as it sees that.
        holderConnection->close();
        ContextFixture f(*other, m_demo);
        f.session.setLockWait({30, {}});
        const CheckOutcome o = f.session.run();
        QVERIFY2(o.completed, qPrintable(o.failures.join(u'\n')));
        lock.reset();
        ContextFixture again(*other, m_demo);
        QVERIFY(again.session.run().completed);
    }

    // Once the check has written its Findings, what another program does to the work tables
    // changes nothing of what the check and its caller read back until releaseDatabase() (a
    // failed statement on the way included). The
    // check's own writes meanwhile (the replies) stay once it lets go. On SQLite the other
    // program's write has to wait; on a server it goes through and is seen afterwards.
    void resultReadAsTheCheckLeftIt_data() { engines_data(); }
    void resultReadAsTheCheckLeftIt()
    {
        QFETCH(QString, engine);
        prepareDatabase(engine);
        auto check = openAgain();
        {
            ContextFixture alone(*check, m_demo);
            QVERIFY(alone.session.run().completed);
        }
        const QStringList own = findings(*check);
        const QStringList ids = rows(*check, u"SELECT MIN(RPTID), MAX(RPTID) FROM TMP_CONTENT"_s);
        QVERIFY(own.size() > 2);
        const QString theirs = ids.value(0).section(u'\t', 0, 0), ours = ids.value(0).section(u'\t', 1, 1);
        QVERIFY(theirs != ours);
        const QString deleted = u"DELETE FROM TMP_CONTENT WHERE RPTID = '%1'"_s.arg(theirs);

        auto other = openAgain();
        ProgressRecorder progress;
        PromptRecorder prompt;
        CheckSession session(*check, m_demo, {}, progress, prompt);
        const CheckOutcome outcome = session.run();
        QVERIFY2(outcome.completed, qPrintable(outcome.failures.join(u'\n')));
        if (engine == u"sqlite"_s) {
            // Another program, which does not wait for a lock.
            sqlite3 *raw = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(m_sqlite).constData(), &raw), SQLITE_OK);
            const int rc = sqlite3_exec(raw, deleted.toUtf8().constData(), nullptr, nullptr, nullptr);
            sqlite3_close(raw);
            QCOMPARE(rc, SQLITE_BUSY);
        } else {
            other->execute(deleted);
        }
        QVERIFY(!TableExists(*check, u"NO_SUCH_TABLE"_s));
        QCOMPARE(findings(*check), own);
        QCOMPARE(outcome.findingCount, qint64(own.size()));
        check->beginTransaction();
        check->execute(u"UPDATE TMP_CONTENT SET CONTENTREVERT = '已改' WHERE RPTID = '%1'"_s.arg(ours));
        check->commit();
        QCOMPARE(findings(*check), own);
        session.releaseDatabase();

        const QStringList replied =
            rows(*other, u"SELECT COUNT(*) FROM TMP_CONTENT WHERE CONTENTREVERT = '已改'"_s);
        QVERIFY(replied.value(0).toInt() > 0);
        QStringList after = findings(*other);
        if (engine != u"sqlite"_s)
            QVERIFY(after.size() < own.size());
        QCOMPARE(after, engine == u"sqlite"_s ? own : findings(*check));
        // The next check has the database.
        ContextFixture next(*other, m_demo);
        QVERIFY(next.session.run().completed);
    }

    // Whatever name leads to the file, it is one lock.
    void oneLockForEveryNameOfTheFile()
    {
        prepareDatabase(u"sqlite"_s);
        const QString link = m_root.filePath(u"link.db"_s);
        QFile::remove(link);
        QVERIFY(QFile::link(m_sqlite, link));
        TConnection a, b;
        a.openSqlite(m_sqlite);
        b.openSqlite(link);
        CheckLock la(a), lb(b);
        QVERIFY(la.tryAcquire());
        QVERIFY(!lb.tryAcquire());
        la.release();
        QVERIFY(lb.tryAcquire());
    }

    // Another program's lock on the SQLite file, whatever its kind, is told as the database
    // being in use, not as a failed preparation.
    void lockOfAnotherProgram_data()
    {
        QTest::addColumn<QString>("statements");
        QTest::newRow("reserved") << u"BEGIN IMMEDIATE; DELETE FROM D01 WHERE 1 = 0"_s;
        QTest::newRow("open read") << u"BEGIN; SELECT COUNT(*) FROM D01"_s;
        QTest::newRow("exclusive") << u"BEGIN EXCLUSIVE"_s;
    }
    void lockOfAnotherProgram()
    {
        QFETCH(QString, statements);
        prepareDatabase(u"sqlite"_s);
        auto check = openAgain();
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(m_sqlite).constData(), &other), SQLITE_OK);
        std::vector<sqlite3_stmt *> open; // reads left open until the check has run
        for (const QString &sql : statements.split(u"; "_s)) {
            sqlite3_stmt *st = nullptr;
            QCOMPARE(sqlite3_prepare_v2(other, sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK);
            const int rc = sqlite3_step(st);
            QVERIFY(rc == SQLITE_ROW || rc == SQLITE_DONE);
            // The read stays open, as a program that walks a result leaves it.
            if (rc == SQLITE_DONE)
                sqlite3_finalize(st);
            else
                open.push_back(st);
        }
        ContextFixture f(*check, m_demo);
        const CheckOutcome o = f.session.run();
        for (sqlite3_stmt *st : open)
            sqlite3_finalize(st);
        sqlite3_close(other);
        QVERIFY(o.busy);
        QCOMPARE(o.failures, QStringList{u"数据库正被其他程序使用，请稍后再试：%1"_s.arg(
                                 QDir::toNativeSeparators(m_sqlite))});
    }
};

QTEST_GUILESS_MAIN(TstCheckLock)
#include "tst_checklock.moc"
