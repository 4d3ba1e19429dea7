// The About box (F1 or the window's context menu) and the start without settings, which
// offers a demo in the user's folder.
#include "AboutBox.h"
#include "Database.h"
#include "Settings.h"
#include "SettingsLocation.h"
#include "SettingsStartup.h"
#include "TestSupport.h"
#include "UCheckEdit.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// Returns null unless the box is visible, so a closed box that still exists does not count as
// open.
QDialog *openAboutBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"AboutBox"_s && w->isVisible())
            return qobject_cast<QDialog *>(w);
    return nullptr;
}

// A failed QVERIFY leaves only this helper: the test is marked failed but its caller runs on. The
// file is closed, and so flushed, on return, before the settings are read.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TstAboutBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QTest runs this before every test and data row, so a value inherited from the environment is
    // gone before settings are looked for.
    void init() { qunsetenv(kSettingsDirEnvVar); }

    void factsNameTheDatabaseNeverThePassword_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("embedded") << QByteArray("[ValidDataBase]\nProvider=SQLite\nDatabase=demo.db\n")
                                  << QStringList{u"SQLite"_s, u"demo.db"_s};
        // The password is stored scrambled, as the settings reader expects it, and the host and
        // port are expected joined as db.example:5432.
        QTest::newRow("server")
            << (QByteArray("[ValidDataBase]\nDRIVER={PostgreSQL Unicode}\nServerName=db.example\n"
                           "Database=ORGLEDGER\nPORT=5432\nLogPassword=") +
                ScrambleSetting("Geheim-42") + "\n")
            << QStringList{u"{PostgreSQL Unicode}"_s, u"服务器：db.example:5432"_s, u"数据库：ORGLEDGER"_s};
    }
    void factsNameTheDatabaseNeverThePassword()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, shown);
        QTemporaryDir dir;
        writeFile(dir.filePath(u"statistics.ini"_s), ini);
        const SettingsLocation loc = FindSettings(dir.path(), QString());
        const DatabaseSettings settings = ReadDatabaseSettings(loc.directory);
        // Never opened, so the server row needs no running server.
        TConnection closed;
        const QString text = DescribeRun(settings, loc, closed).lines().join(u'\n');
        for (const QString &s : shown + QStringList{u"1."_s, loc.directory})
            QVERIFY2(text.contains(s), qPrintable(text));
        // Looking for the first part of the password also catches a text that shows it cut short.
        QVERIFY(!text.contains(u"Geheim"_s));
    }

    // The real window: F1 opens the box, so does the context menu's action.
    void windowOpensItWithF1()
    {
        QTemporaryDir dir;
        createSqliteDatabase(dir.filePath(u"demo.db"_s));
        writeFile(dir.filePath(u"statistics.ini"_s), "[ValidDataBase]\nProvider=SQLite\nDatabase=demo.db\n");
        const SettingsLocation loc = FindSettings(dir.path(), QString());
        // Filled in by the timer's lambda while RunProgram runs, and checked after it has
        // returned.
        QString text;
        bool viaMenu = false;
        // FormCreate lets events run before the window shows: wait for it to be visible.
        QTimer watch;
        // RunProgram does not return until the program ends, so the steps of the test are driven
        // by a timer inside its event loop. Each tick tries again until the window is visible and
        // active.
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [&] {
            TFmCheckEdit *w = nullptr;
            for (QWidget *t : QApplication::topLevelWidgets())
                if (auto *candidate = qobject_cast<TFmCheckEdit *>(t); candidate && candidate->isVisible())
                    w = candidate;
            if (!w)
                return;
            // F1 is a window shortcut: it reaches the box only once the window is active.
            if (!w->isActiveWindow()) {
                w->activateWindow();
                return;
            }
            // Stopped before the waits below: they process events, and a further tick would enter
            // this lambda again.
            watch.stop();
            QTest::keyClick(w, Qt::Key_F1);
            if (!QTest::qWaitFor([] { return openAboutBox() != nullptr; }))
                return QCoreApplication::exit(3);
            // Read while the box is still open, since openAboutBox finds only a visible one.
            text = openAboutBox()->findChild<QLabel *>(u"aboutText"_s)->text();
            openAboutBox()->accept();
            // The first box must be gone before the action is tried, or the wait after trigger
            // would be met by the old box. Exit codes 3 and 4 tell apart a box that did not open
            // and one that did not close.
            if (!QTest::qWaitFor([] { return openAboutBox() == nullptr; }))
                return QCoreApplication::exit(4);
            auto *action = w->findChild<QAction *>(u"actAbout"_s);
            // With ActionsContextMenu, Qt builds the context menu from the widget's own actions,
            // so membership and policy together show that the entry is there. The action is then
            // triggered directly, without a popup menu.
            viaMenu =
                action && w->actions().contains(action) && w->contextMenuPolicy() == Qt::ActionsContextMenu;
            if (action)
                action->trigger();
            viaMenu = viaMenu && QTest::qWaitFor([] { return openAboutBox() != nullptr; });
            if (openAboutBox())
                openAboutBox()->accept();
            // Closing the window is what lets RunProgram return, with 0 expected below.
            w->close();
        });
        watch.start();
        // Ends a run that hangs after 20 seconds with code 99, so the test fails instead of
        // blocking the suite.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        guard.start(20000);
        // The box is installed on the window that RunProgram hands over, with the facts taken from
        // that window's own connection.
        const int rc = RunProgram(loc.directory, [&loc](TFmCheckEdit &w) {
            InstallAboutBox(&w, DescribeRun(ReadDatabaseSettings(loc.directory), loc, w.conMain));
        });
        QCOMPARE(rc, 0);
        QVERIFY2(text.startsWith(u"报表审核系统 "_s) && text.contains(u"SQLite"_s) &&
                     text.contains(loc.directory),
                 qPrintable(text));
        QVERIFY(viaMenu);
    }

    void noSettingsOffersADemo_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("declined") << false;
        QTest::newRow("accepted") << true;
    }
    void noSettingsOffersADemo()
    {
        QFETCH(bool, accept);
        QTemporaryDir root;
        // Moves the user's configuration folder into the temporary root, so settings of the person
        // running the test are neither found nor overwritten.
        qputenv("XDG_CONFIG_HOME", root.filePath(u"config"_s).toUtf8());
        // Neither bin nor etc has been created under the root, so the search must come back empty.
        const SettingsLocation missing = FindSettings({}, root.filePath(u"bin"_s), root.filePath(u"etc"_s));
        QVERIFY(!missing.found());
        QString asked;
        // The first callback stands in for the user: it records the question and gives the row's
        // answer. The second runs the real demo tool from the build's binary folder.
        const DemoOffer offer{
            [&](const QString &text) {
                asked = text;
                return accept;
            },
            [](const QString &dir) { return RunDemoTool(dir, binDir() + u"/reportcheck-demo"_s); }};
        const SettingsLocation loc = OfferDemoWhenMissing(missing, offer);
        // The question lists every folder looked in and where the demo would go.
        for (const QString &d : missing.searched)
            QVERIFY2(asked.contains(d), qPrintable(asked));
        QVERIFY(asked.contains(UserSettingsDirectory()));
        // Declining must leave the user's folder without a settings file.
        if (!accept) {
            QVERIFY(!loc.found());
            QVERIFY(!QFile::exists(UserSettingsDirectory() + u"statistics.ini"_s));
            // The start-up message that follows names statistics.ini, every folder looked in
            // and what to do.
            const QString advice = StartupFailureAdvice(loc);
            QVERIFY2(advice.contains(u"没有找到设置文件 statistics.ini"_s) && advice.contains(u"--dir"_s),
                     qPrintable(advice));
            for (const QString &d : missing.searched)
                QVERIFY2(advice.contains(QDir::toNativeSeparators(d)), qPrintable(advice));
            return;
        }
        QCOMPARE(loc.directory, UserSettingsDirectory());
        // Repeating the same search that failed before must now succeed through the user's folder,
        // as the next start of the program would.
        QCOMPARE(int(FindSettings({}, root.filePath(u"bin"_s), root.filePath(u"etc"_s)).source),
                 int(SettingsLocation::Source::UserFolder));
        TConnection c;
        c.open(ReadDatabaseSettings(loc.directory), loc.directory);
        // The demo has to be usable, not just present: its database opens with the settings
        // written and D01 holds at least one row.
        QVERIFY(!rows(c, u"SELECT D0107 FROM D01"_s).isEmpty());
        QVERIFY(QFile::exists(loc.directory + u"checkRuler_11.xml"_s));
    }

    // A demo tool that fails leaves the start as it was: the start-up message follows.
    void failingDemoToolKeepsTheStart()
    {
        QTemporaryDir root;
        qputenv("XDG_CONFIG_HOME", root.filePath(u"config"_s).toUtf8());
        const SettingsLocation missing = FindSettings({}, root.filePath(u"bin"_s), root.filePath(u"etc"_s));
        // The answer is yes, so the missing program is the one thing that can keep the settings
        // from being found.
        const DemoOffer offer{
            [](const QString &) { return true; },
            [](const QString &dir) { return RunDemoTool(dir, u"/nonexistent/reportcheck-demo"_s); }};
        QVERIFY(!OfferDemoWhenMissing(missing, offer).found());
    }
};

// Creates the application object that the widgets need and runs the slots above as tests.
QTEST_MAIN(TstAboutBox)
#include "tst_aboutbox.moc"
