// The window's check when another check holds the database: the user is told who holds it and
// asked whether to wait; declined, nothing else is said and the register stays as it was;
// accepted, the check starts by itself once the other one ends. Against the real batch tool on
// SQLite and on the PostgreSQL server, holding the database while the window's check starts:
// each ends with its own exact register or is told that another check is running.
#include "CheckLock.h"
#include "RegisterBar.h"
#include "Settings.h"
#include "TestSupport.h"
#include "UCheckEdit.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

const QString kOneBranch = u"0010001"_s; // a province, whose subordinates form one scope

// Answers the question and, when told to, lets the other check end as it is asked; may act
// while a message of the check is on screen (the check's thread waits for it meanwhile).
class Answering : public PromptRecorder
{
public:
    std::function<void()> onAsk;
    std::function<void()> onPrompt;
    bool askYesNo(const QString &text, const QString &title) override
    {
        const bool yes = PromptRecorder::askYesNo(text, title);
        if (onAsk)
            onAsk();
        return yes;
    }
    void showPrompt(const QString &text, const QString &title, const QString &detail) override
    {
        PromptRecorder::showPrompt(text, title, detail);
        if (onPrompt)
            std::exchange(onPrompt, {})();
    }
};

QStringList sortedLines(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(u"\r\n"_s, Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// reportcheck-batch whose standard error is a pipe already full: it stops at its first message
// (a rule file that failed, told while its preparation holds the database) and goes on only
// once finish() reads.
class StalledBatch
{
public:
    explicit StalledBatch(const QStringList &arguments)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const char block[512] = {};
        for (ssize_t n; (n = ::write(fds[1], block, sizeof block)) > 0;)
            m_filler += n;
        ::fcntl(fds[1], F_SETFL, 0); // the child's writes wait
        QList<QByteArray> args = {QFile::encodeName(binDir() + u"/reportcheck-batch"_s)};
        for (const QString &a : arguments)
            args << a.toUtf8();
        std::vector<char *> argv;
        for (QByteArray &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_read = fds[0];
    }
    ~StalledBatch()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_read >= 0)
            ::close(m_read);
    }
    bool started() const { return m_pid > 0 && m_filler > 0; }
    bool running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    // Reads its standard error to the end and waits for it: its exit status (-1: did not end).
    int finish()
    {
        QByteArray all;
        char buf[4096];
        for (ssize_t n; (n = ::read(m_read, buf, sizeof buf)) != 0;)
            if (n > 0)
                all.append(buf, n);
            else if (errno != EINTR)
                break;
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        m_err = QString::fromUtf8(all.mid(m_filler));
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    QString err() const { return m_err; }

private:
    pid_t m_pid = 0;
    int m_read = -1;
    qsizetype m_filler = 0;
    QString m_err;
};

} // namespace

class TstWindowLock : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_dir;

    // The engine's database with the demo, a rule file broken (so that each check tells of it
    // while its preparation holds the database), and each scope's register run alone: the
    // batch tool's csv and the Findings it left.
    QString m_engineDir, m_engine;
    QStringList m_branch;
    QHash<QString, QStringList> m_csv, m_findings;

    std::unique_ptr<TConnection> connect()
    {
        auto c = std::make_unique<TConnection>();
        c->open(ReadDatabaseSettings(m_engineDir), m_engineDir);
        return c;
    }
    QStringList findings()
    {
        auto c = connect();
        QStringList out = rows(*c, u"SELECT RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE FROM TMP_CONTENT"_s);
        out.sort();
        return out;
    }
    bool holderRowPresent()
    {
        auto c = connect();
        return TableExists(*c, u"TMP_CHECKLOCK"_s) &&
               !rows(*c, u"SELECT S_TOKEN FROM TMP_CHECKLOCK"_s).isEmpty();
    }
    QStringList batchArgs(const QString &scope, const QString &csv)
    {
        QStringList args = {u"--dir"_s, m_engineDir, u"--no-history"_s, u"--out"_s, csv};
        if (scope == u"branch"_s)
            for (const QString &code : m_branch)
                args << u"--org"_s << code;
        return args;
    }

    void useEngine(const QString &engine)
    {
        if (engine == m_engine)
            return;
        m_engine = engine;
        m_engineDir = m_root.filePath(engine);
        QVERIFY(copyFolderFiles(m_dir, m_engineDir));
        breakDemoRules(u"unreadable"_s, m_engineDir);
        if (engine == u"postgres"_s) {
            if (!pgConfigured())
                QSKIP("no PostgreSQL test server");
            QFile::remove(m_engineDir + u"/demo.db"_s);
            auto pg = openFreshPg(u"windowlock"_s);
            createStatisticsSchema(*pg);
            TConnection lite;
            lite.openSqlite(m_dir + u"/demo.db"_s);
            copyStatisticsTables(lite, *pg);
            QFile ini(m_engineDir + u"/statistics.ini"_s);
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(pgIniFor(u"windowlock"_s));
        }
        {
            auto c = connect();
            m_branch =
                rows(*c, u"SELECT D0107 FROM D01 WHERE D0107 LIKE '%1%' ORDER BY D0107"_s.arg(kOneBranch));
            QVERIFY(m_branch.size() > 3);
        }
        for (const QString &scope : {u"all"_s, u"branch"_s}) {
            const QString csv = m_engineDir + u"/alone-"_s + scope + u".csv"_s;
            QProcess p;
            p.start(binDir() + u"/reportcheck-batch"_s, batchArgs(scope, csv));
            QVERIFY(p.waitForFinished(300000));
            QCOMPARE(p.exitCode(), 1); // the broken rule file
            m_csv[scope] = sortedLines(contents(csv));
            m_findings[scope] = findings();
            QVERIFY(m_findings[scope].size() > 10);
        }
        QVERIFY(m_findings[u"all"_s] != m_findings[u"branch"_s]);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dir = m_root.filePath(u"demo"_s);
        const QString failed = writeDemo(m_dir, 40, 11);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void askedToWait_data()
    {
        QTest::addColumn<bool>("wait");
        QTest::newRow("declined") << false;
        QTest::newRow("waits") << true;
    }
    void askedToWait()
    {
        QFETCH(bool, wait);
        TConnection other;
        other.openSqlite(m_dir + u"/demo.db"_s);
        auto lock = std::make_unique<CheckLock>(other);
        QVERIFY(lock->tryAcquire());
        const QString busy = CheckBusyMessage(lock->holder());

        TFmCheckEdit w(m_dir + u'/');
        w.FormCreate();
        auto recorder = std::make_unique<Answering>();
        Answering *prompts = recorder.get();
        prompts->answerYes = wait;
        if (wait)
            prompts->onAsk = [&lock] { lock.reset(); };
        w.setPrompter(std::move(recorder));
        w.setCommands(DefaultCommands());
        w.resize(1200, 700);
        w.show();
        // The last register comes back from the history first; the commands wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(!w.taskRunning(), TestSupport::kStateTimeoutMs);
        QSignalSpy ended(&w, &TFmCheckEdit::checkEnded);
        QTest::mouseClick(w.imgJH, Qt::LeftButton, {}, QPoint(44, 44));
        QVERIFY(ended.wait(120000));

        QCOMPARE(prompts->questions.size(), 1);
        QCOMPARE(prompts->questions[0].text, busy + u"\n\n是否等待该校核结束后自动开始本次校核？"_s);
        QCOMPARE(prompts->shown.size(), 0);
        QCOMPARE(w.RegisterBar->rows().records().empty(), !wait);
    }

    // The window and a reportcheck-batch run on one database, the batch run holding it (stopped
    // at its message about the broken rule file) when the window's check starts.
    void windowAndBatchTool_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("batchScope");
        QTest::addColumn<bool>("waits"); // the window's answer to waiting
        for (const QString &engine : TestSupport::engines()) {
            const auto row = [&](const char *name) {
                return &(QTest::newRow(qPrintable(engine + u' ' + QLatin1StringView(name))) << engine);
            };
            *row("batch holds, window declines") << u"branch"_s << false;
            *row("batch holds, window waits") << u"branch"_s << true;
        }
    }
    void windowAndBatchTool()
    {
        QFETCH(QString, engine);
        QFETCH(QString, batchScope);
        QFETCH(bool, waits);
        useEngine(engine);
        const QString csv = m_engineDir + u"/together.csv"_s;
        QFile::remove(csv);

        TFmCheckEdit w(m_engineDir + u'/');
        w.FormCreate();
        QVERIFY(w.DatabaseReady);
        auto recorder = std::make_unique<Answering>();
        Answering *prompts = recorder.get();
        prompts->answerYes = waits;
        w.setPrompter(std::move(recorder));
        w.setCommands(DefaultCommands());
        w.resize(1200, 700);
        w.show();
        // The last register comes back from the history first; the commands wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(!w.taskRunning(), TestSupport::kStateTimeoutMs);
        QSignalSpy ended(&w, &TFmCheckEdit::checkEnded);

        int batchStatus = -1;
        QString batchErr;
        std::unique_ptr<StalledBatch> stalled;
        {
            stalled = std::make_unique<StalledBatch>(batchArgs(batchScope, csv));
            QVERIFY(stalled->started());
            // It holds the database from the moment its row is there until finish() reads.
            QTRY_VERIFY_WITH_TIMEOUT(holderRowPresent() || !stalled->running(), 120000);
            QVERIFY(stalled->running());
            prompts->onAsk = [&] {
                if (waits) {
                    batchStatus = stalled->finish();
                    batchErr = stalled->err();
                }
            };
        }
        QTest::mouseClick(w.imgJH, Qt::LeftButton, {}, QPoint(44, 44));
        QVERIFY(ended.wait(300000));
        if (stalled && batchStatus < 0) {
            batchStatus = stalled->finish();
            batchErr = stalled->err();
        }
        const QString busyHead = u"另一个校核正在进行：%1，"_s.arg(QSysInfo::machineHostName());

        {
            // The window asked once, naming the batch run; the batch run's register is its own.
            QCOMPARE(prompts->questions.size(), 1);
            QVERIFY2(prompts->questions[0].text.startsWith(busyHead), qPrintable(prompts->questions[0].text));
            QVERIFY(prompts->questions[0].text.contains(u"请稍后再试"_s));
            QVERIFY2(batchStatus == 1, qPrintable(batchErr));
            QVERIFY2(!batchErr.contains(u"另一个校核"_s), qPrintable(batchErr));
            QCOMPARE(sortedLines(contents(csv)), m_csv.value(batchScope));
            if (!waits) {
                QVERIFY(w.RegisterBar->rows().records().empty());
                QCOMPARE(findings(), m_findings.value(batchScope));
                return;
            }
        }
        // The window's check ran after the other one, with its own register.
        QCOMPARE(findings(), m_findings.value(u"all"_s));
        QCOMPARE(qsizetype(w.RegisterBar->rows().records().size()), m_findings.value(u"all"_s).size());
    }
};

QTEST_MAIN(TstWindowLock)
#include "tst_window_lock.moc"
