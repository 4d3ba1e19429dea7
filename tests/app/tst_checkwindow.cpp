// The main window while a check runs in its worker thread, on SQLite and on the PostgreSQL
// server: the window keeps answering during one long statement, the commands that would read
// a half-made register are off and say why, the register stays as it was until the check
// ends, 取消 on the progress window stops the statement and says what the register holds,
// closing asks and then cancels before the program ends, and no connection is left behind.
#include "AppError.h"
#include "SheetModel.h"
#include "TCell.h"
#include "TestSupport.h"
#include "UCheckEdit.h"
#include "uProgressBar.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

const QString kCancelled = u"校核已取消，登记表中只列出了取消前查出的问题。"_s;

// A window started as the program starts it, on an empty SQLite file or on a fresh database
// of the test server, whose check is the test's.
struct Fixture
{
    QTemporaryDir dir;
    PromptRecorder prompts;
    std::unique_ptr<TFmCheckEdit> w;
    std::function<CheckOutcome(CheckSession &)> check;
    QStringList otherCommands; // export, print, choose: none may run during a check

    Fixture(const QString &engine, const QString &name)
    {
        QFile ini(dir.filePath(u"statistics.ini"_s));
        if (!ini.open(QIODevice::WriteOnly))
            return;
        if (engine == u"sqlite"_s) {
            openEmptySqlite(dir, u"demo.db"_s);
            ini.write("[ValidDataBase]\nProvider=SQLite\nDatabase=demo.db\n");
        } else {
            openFreshPg(name);
            ini.write(pgIniFor(name));
        }
        ini.close();
        w = std::make_unique<TFmCheckEdit>(dir.path() + u'/');
        w->FormCreate();
        w->setPrompter(std::make_unique<LentPrompter>(prompts));
        TFmCheckEditCommands c = DefaultCommands();
        c.check = [this](CheckSession &s) { return check(s); };
        c.exportRegister = [this](TFmCheckEdit &) { otherCommands << u"export"_s; };
        c.printRegister = [this](TFmCheckEdit &) { otherCommands << u"print"_s; };
        c.chooseOrganizations = [this](TFmCheckEdit &) { otherCommands << u"choose"_s; };
        w->setCommands(std::move(c));
        w->resize(1032, 649);
        w->show();
    }
};

// A statement that runs for minutes unless it is interrupted.
QString longStatement(const QString &engine)
{
    return engine == u"sqlite"_s ? u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE "
                                   "x < 2000000000) SELECT count(*) AS N FROM c"_s
                                 : u"SELECT pg_sleep(600) AS N"_s;
}

void click(QWidget *picture)
{
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(44, 44));
}

TFmProgressBar *progressWindow(TFmCheckEdit &w)
{
    for (auto *bar : w.findChildren<TFmProgressBar *>())
        if (bar->isVisible())
            return bar;
    return nullptr;
}

} // namespace

class TstCheckWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(pgConfigured()); }

    void longStatementThenCancel_data()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &e : engines())
            QTest::newRow(qPrintable(e)) << e;
    }
    void longStatementThenCancel()
    {
        QFETCH(QString, engine);
        Fixture f(engine, u"checkwindow"_s);
        QVERIFY(f.w && f.w->DatabaseReady);
        TFmCheckEdit &w = *f.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The register of an earlier check.
        w.Cell1->SheetRows(4, 0);
        w.Cell1->SheetPutText(2, 3, 0, u"上次的问题"_s);
        const QStringList connectionsBefore = QSqlDatabase::connectionNames();

        std::atomic_bool started{false}, ended{false};
        QString interrupted;
        f.check = [&](CheckSession &s) {
            s.context().progress->create()->setStage(u"校核规则"_s);
            started = true;
            TQuery &q = s.qry1();
            q.setSql(longStatement(engine));
            try {
                q.open();
            } catch (const AppError &e) {
                interrupted = e.message();
            }
            ended = true;
            CheckOutcome o;
            o.prepared = true;
            o.cancelled = s.context().cancelled();
            return o;
        };

        // A timer of the window's thread goes on firing while the statement runs: the thread
        // is not held by it (the statement runs for minutes unless interrupted).
        int ticks = 0;
        QTimer tick;
        tick.setInterval(50);
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });

        click(w.imgJH);
        QTRY_VERIFY_WITH_TIMEOUT(started, kStateTimeoutMs);
        QVERIFY(w.checkRunning());
        tick.start();
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, kStateTimeoutMs);
        tick.stop();
        QVERIFY2(!ended, "the statement ended before the window's timer had run");

        // What a user sees meanwhile: the commands off with a reason, the old register.
        for (TCommandImage *p : {w.imgJH, w.imgCheckUnit, w.imgExport, w.imgPrint}) {
            QVERIFY2(!p->isEnabled(), qPrintable(p->objectName()));
            QVERIFY2(p->toolTip().startsWith(u"校核正在进行，请在校核结束后再"_s), qPrintable(p->toolTip()));
            click(p);
        }
        QVERIFY(w.Image4->isEnabled());
        QVERIFY(f.otherCommands.isEmpty());
        QCOMPARE(w.Cell1->model().text(2, 3), u"上次的问题"_s);
        TFmProgressBar *bar = progressWindow(w);
        QVERIFY(bar);
        QTRY_COMPARE_WITH_TIMEOUT(bar->LabInfo->text(), u"校核规则"_s, kStateTimeoutMs);
        // The time shown goes on while the statement runs.
        QTRY_VERIFY_WITH_TIMEOUT(bar->LabTime->text() != u"已用时间 0:00"_s, kStateTimeoutMs);
        QVERIFY2(QRegularExpression(u"^已用时间 \\d+(:\\d\\d)+$"_s).match(bar->LabTime->text()).hasMatch(),
                 qPrintable(bar->LabTime->text()));
        // What the user reads and presses is on the screen, not only in the window's tree.
        for (QWidget *shown : std::initializer_list<QWidget *>{bar->LabTime, bar->LabCount, bar->btnCancel})
            QVERIFY2(shown->isVisible(), qPrintable(shown->objectName()));

        QTest::mouseClick(bar->btnCancel, Qt::LeftButton);
        // The statement would run for minutes: it was interrupted.
        QTRY_VERIFY_WITH_TIMEOUT(!w.checkRunning(), kStateTimeoutMs);
        QVERIFY2(!interrupted.isEmpty(), "the statement ran to its end");
        QCOMPARE(f.prompts.shown.size(), 1);
        QCOMPARE(f.prompts.shown[0].text, kCancelled);
        // The check's register (nothing found: the headings and the signature line) replaced
        // the old one.
        QCOMPARE(w.Cell1->model().rows(), 4);
        for (TCommandImage *p : {w.imgJH, w.imgCheckUnit})
            QVERIFY(p->isEnabled());
        // Nothing found: nothing to export or print, and the tooltip says so.
        QVERIFY(!w.imgExport->isEnabled() && !w.imgPrint->isEnabled());
        QCOMPARE(w.imgExport->toolTip(), u"导出Excel：登记表中还没有问题，请先校核"_s);
        QVERIFY(!progressWindow(w));
        QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);
    }

    void closingDuringACheck_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("否: the check goes on") << false;
        QTest::newRow("是: cancelled, then the program ends") << true;
    }
    void closingDuringACheck()
    {
        QFETCH(bool, yes);
        Fixture f(u"sqlite"_s, {});
        QVERIFY(f.w && f.w->DatabaseReady);
        TFmCheckEdit &w = *f.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        std::atomic_bool started{false}, finish{false}, sawCancel{false};
        f.check = [&](CheckSession &s) {
            started = true;
            while (!finish && !s.context().cancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sawCancel = s.context().cancelled();
            CheckOutcome o;
            o.prepared = true;
            o.cancelled = sawCancel;
            return o;
        };
        click(w.imgJH);
        QTRY_VERIFY_WITH_TIMEOUT(started, kStateTimeoutMs);
        f.prompts.answerYes = yes;
        if (!yes) {
            click(w.Image4);
            QCOMPARE(f.prompts.questions.size(), 1);
            QCOMPARE(f.prompts.questions[0].text, u"校核正在进行，确定要停止校核并退出吗？"_s);
            QVERIFY(w.isVisible());
            QVERIFY(w.checkRunning());
            finish = true;
            QTRY_VERIFY_WITH_TIMEOUT(!w.checkRunning(), kStateTimeoutMs);
            QVERIFY(!sawCancel);
            QVERIFY(w.isVisible());
            return;
        }
        QTimer::singleShot(0, &w, [&] { click(w.Image4); });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        guard.start(kStateTimeoutMs);
        const int rc = QCoreApplication::exec();
        guard.stop();
        QCOMPARE(rc, 0);
        QCOMPARE(f.prompts.questions.size(), 1);
        QVERIFY(sawCancel);
        QVERIFY(!w.checkRunning());
        QVERIFY(!w.isVisible());
        // Quitting, the window says nothing more.
        QVERIFY(f.prompts.shown.isEmpty());
    }
};

QTEST_MAIN(TstCheckWindow)
#include "tst_checkwindow.moc"
