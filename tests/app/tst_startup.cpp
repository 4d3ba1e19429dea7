// Start-up: the gauge steps of FormCreate, and the failure path of the program entry — the
// message box without owner, the main window never shown, the program ended.
#include "Settings.h"
#include "TestSupport.h"
#include "UCheckEdit.h"
#include "uProgressBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// Runs start-up on temporary folders, each with its own statistics.ini, once with a usable
// database and otherwise with broken settings. Two tests call FormCreate on a window directly and
// read the gauge steps from a ProgressRecorder, lent through LentFactory. failure() runs the whole
// of RunProgram, which blocks while its message box is open; a timer therefore answers the box
// from inside, ShowWatcher counts the windows that appeared, and captureMessages collects the log.
// What these gathered is checked after RunProgram has returned.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Lends a recorder to the window, which owns its factory.
struct LentFactory : ProgressFactory
{
    // Keeps only a reference, so the recorder must outlive the window; the tests declare it first,
    // so it is destroyed last.
    explicit LentFactory(ProgressFactory &f) : target(f) {}
    std::unique_ptr<ProgressSink> create() override { return target.create(); }
    ProgressFactory &target;
};

// Watches every Show of the process: which windows appeared.
struct ShowWatcher : QObject
{
    int mainWindowShows = 0;
    int progressShows = 0;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Installed on the application, the filter sees the events of every object. It counts Show
        // events, not windows, so one window shown twice counts 2.
        if (e->type() == QEvent::Show) {
            if (qobject_cast<TFmCheckEdit *>(o))
                ++mainWindowShows;
            if (qobject_cast<TFmProgressBar *>(o))
                ++progressShows;
        }
        return false;
    }
};

// Global because a Qt message handler is a plain function and cannot capture a test's variables.
QStringList g_messages;
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_messages << text;
}

} // namespace

class TstStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls init() before each test function and each data row, so a password set in the
    // environment cannot change a result.
    void init() { qunsetenv(kPasswordEnvVar); }

    void formCreateOnAWorkingDatabase()
    {
        QTemporaryDir dir;
        createSqliteDatabase(dir.filePath(u"demo.db"_s));
        writeFile(dir.filePath(u"statistics.ini"_s),
                  "[ValidDataBase]\r\nProvider=SQLite\r\nDatabase=demo.db\r\n");
        ProgressRecorder rec;
        TFmCheckEdit w(dir.path() + u'/');
        w.setProgressFactory(std::make_unique<LentFactory>(rec));
        w.FormCreate();
        QVERIFY(w.DatabaseReady);
        QVERIFY(w.conMain.isOpen());
        // 148 of 150 is the last step; the gauge is freed without ever reaching its maximum.
        QCOMPARE(rec.positions(), (QList<int>{5, 145, 148}));
        QCOMPARE(rec.created, 1);
        QCOMPARE(rec.freed, 1);
        QCOMPARE(rec.events.at(1).kind, u"text"_s);
        QCOMPARE(rec.events.at(1).text, u"程序正在启动..."_s);
        QCOMPARE(rec.events.at(2).kind, u"range"_s);
        QCOMPARE(rec.events.at(2).a, 0);
        QCOMPARE(rec.events.at(2).b, 150);
        // The window paints every step: messages run after each before the next one, and
        // after the last before the window goes.
        bool pending = false;
        // A text, range or position sets pending, and running the events clears it. Text and range
        // may follow each other directly, but a position or the free that comes while pending is
        // true fails: a range followed by position 5 with no events between them is an error.
        for (const auto &e : rec.events) {
            if (e.kind == u"pos"_s || e.kind == u"free"_s)
                QVERIFY2(!pending, "a gauge step was never shown");
            if (e.kind == u"pos"_s || e.kind == u"range"_s || e.kind == u"text"_s)
                pending = true;
            else if (e.kind == u"events"_s)
                pending = false;
        }
        QCOMPARE(rec.events.back().kind, u"free"_s);
        QVERIFY(!w.isVisible());
    }

    void failure_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("makeDb");
        QTest::newRow("sqlite file missing")
            << QByteArray("[ValidDataBase]\nProvider=SQLite\nDatabase=missing.db\n") << false;
        QTest::newRow("sqlite file not a database")
            << QByteArray("[ValidDataBase]\nProvider=SQLite\nDatabase=demo.db\n") << true;
        // A server that does not answer: nothing listens on port 1 of the loopback.
        QTest::newRow("odbc server down")
            << QByteArray(
                   "[ValidDataBase]\nProvider=MSDASQL.1\nDRIVER={PostgreSQL Unicode}\nServerName=127.0.0.1\n"
                   "Database=stats\nLogId=admin\nLogPassword=geheim-Secret\nPORT=1\n")
            << false;
    }
    void failure()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, makeDb);
        QTemporaryDir dir;
        writeFile(dir.filePath(u"statistics.ini"_s), ini);
        // 34 bytes 200 times make 6,800, far more than the 100-byte SQLite header, so the file is
        // refused for its content and not for being short.
        if (makeDb)
            writeFile(dir.filePath(u"demo.db"_s),
                      QByteArray("this is not a database, just text\n").repeated(200));

        ShowWatcher watcher;
        qApp->installEventFilter(&watcher);

        struct Seen
        {
            // The defaults are the opposite of what is expected below, so a box that never appears
            // cannot pass.
            bool found = false;
            QString text, title, advice, details;
            QMessageBox::Icon icon = QMessageBox::Information;
            bool hasOwner = true;
            int buttons = 0;
            bool mainVisible = true;
            bool progressAlive = true;
        } seen;
        // Answers the box as a user would, once it is up, and records what it showed.
        QTimer answer;
        // RunProgram does not return until the box is answered, so the polling relies on the box's
        // own event loop to fire the timer.
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (!box || !box->isVisible())
                    continue;
                seen.found = true;
                seen.text = box->text();
                seen.advice = box->informativeText();
                seen.details = box->detailedText();
                seen.title = box->windowTitle();
                seen.icon = box->icon();
                seen.hasOwner = box->parentWidget() != nullptr;
                // QMessageBox adds its own details button once a detailed text is set. OK plus
                // that button makes 2, less 1 gives the 1 expected below.
                seen.buttons =
                    int(box->buttons().size()) - (box->detailedText().isEmpty() ? 0 : 1); // less 显示详细信息
                seen.mainVisible = false;
                seen.progressAlive = false;
                for (QWidget *t : QApplication::topLevelWidgets()) {
                    // A hidden main window is allowed here, but a progress window counts even if
                    // hidden: it must have been deleted before the box came up.
                    if (qobject_cast<TFmCheckEdit *>(t) && t->isVisible())
                        seen.mainVisible = true;
                    if (qobject_cast<TFmProgressBar *>(t))
                        seen.progressAlive = true;
                }
                answer.stop();
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                return;
            }
        });
        answer.start();
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
        const int rc = RunProgram(dir.path() + u'/');
        // Restored before the first QVERIFY2, which returns from the test on failure and would
        // otherwise leave the handler in place.
        qInstallMessageHandler(previous);
        answer.stop();
        // Whatever the drivers said, the password and the connection string stay unsaid.
        for (const QString &m : std::as_const(g_messages)) {
            QVERIFY2(!m.contains(u"geheim"_s, Qt::CaseInsensitive), qPrintable(m));
            QVERIFY2(!m.contains(u"PWD="_s, Qt::CaseInsensitive), qPrintable(m));
        }
        qApp->removeEventFilter(&watcher);
        // The log says why.
        QVERIFY2(g_messages.filter(u"由于数据库未启动，程序无法使用！原因："_s).size() == 1,
                 qPrintable(g_messages.join(u'\n')));

        QVERIFY(seen.found);
        QCOMPARE(rc, 1);
        QCOMPARE(seen.text, u"由于数据库未启动，程序无法使用！"_s);
        // Which settings file, and what to do; the driver's words only under the details.
        const QString iniPath = QDir::toNativeSeparators(dir.filePath(u"statistics.ini"_s));
        QVERIFY2(seen.advice.contains(iniPath) && seen.advice.contains(u"请检查"_s), qPrintable(seen.advice));
        QVERIFY2(seen.details.startsWith(u"原因："_s), qPrintable(seen.details));
        for (const QString &shown : {seen.advice, seen.details})
            QVERIFY2(!shown.contains(u"geheim"_s, Qt::CaseInsensitive), qPrintable(shown));
        QCOMPARE(seen.title, u"提示"_s);
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QVERIFY(!seen.hasOwner);
        QCOMPARE(seen.buttons, 1);
        QVERIFY(!seen.mainVisible);
        QVERIFY(!seen.progressAlive);
        // Counted over the whole run, so even a window that flashed up and went before the box
        // appeared would show here.
        QCOMPARE(watcher.mainWindowShows, 0);
        QCOMPARE(watcher.progressShows, 1);
        // The program ended: no window of it is left.
        for (QWidget *t : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TFmCheckEdit *>(t));
        // Nothing created behind the user's back.
        QVERIFY(makeDb || !QFile::exists(dir.filePath(u"missing.db"_s)));
    }

    void failedFormCreateStopsAt145()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(u"statistics.ini"_s), "[ValidDataBase]\nProvider=SQLite\nDatabase=none.db\n");
        ProgressRecorder rec;
        TFmCheckEdit w(dir.path() + u'/');
        w.setProgressFactory(std::make_unique<LentFactory>(rec));
        w.FormCreate();
        QVERIFY(!w.DatabaseReady);
        // Compared with the working start, 148 is absent: that step is reached only when the
        // database opens.
        QCOMPARE(rec.positions(), (QList<int>{5, 145}));
        // The failed path must free its gauge too; no sink is left alive when FormCreate returns.
        QCOMPARE(rec.live(), 0);
        // The reason is kept for the log.
        QVERIFY2(w.startupFailure().contains(u"none.db"_s), qPrintable(w.startupFailure()));
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
