// The main window under the offscreen platform: its layout, the command table (pictures run
// their commands through recording stand-ins), the check's session, errors reaching the
// default error report, the real message boxes, and the two ways that end the program. The
// window during a running check is tst_checkwindow's.
#include "AppError.h"
#include "ChoiceScopeLabel.h"
#include "FindingRecord.h"
#include "MessagePrompter.h"
#include "RegisterBar.h"
#include "SummaryPane.h"
#include "TestSupport.h"
#include "UCheckEdit.h"
#include "WorkTables.h"
#include "uProgressBar.h"

#include "TCell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Stands in for the desktop's file manager.
class UrlCatcher : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }

public:
    QList<QUrl> opened;
};

// A window on an empty SQLite database, started as the program starts it, with every
// command replaced by a recorder.
struct Fixture
{
    QTemporaryDir dir;
    PromptRecorder prompts;
    QStringList calls;
    std::mutex callsMutex;
    std::unique_ptr<TFmCheckEdit> w;
    // What the stand-in check does with the window's session; its outcome is the command's. Its
    // Findings are those of TMP_CONTENT, made empty as rule preparation leaves it.
    std::function<CheckOutcome(CheckSession &)> duringCheck = [](CheckSession &session) {
        if (!TableExists(*session.context().conMain, u"TMP_CONTENT"_s))
            session.context().conMain->execute(kCreateTmpContent);
        CheckOutcome done;
        done.prepared = done.completed = true;
        return done;
    };

    explicit Fixture(int width = 1032, const QString &userSettings = {})
    {
        createSqliteDatabase(dir.filePath(u"demo.db"_s));
        writeFile(dir.filePath(u"statistics.ini"_s), "[ValidDataBase]\nProvider=SQLite\nDatabase=demo.db\n");
        w = std::make_unique<TFmCheckEdit>(dir.path() + u'/');
        w->FormCreate();
        w->setPrompter(std::make_unique<LentPrompter>(prompts));
        TFmCheckEditCommands c;
        c.chooseOrganizations = [this](TFmCheckEdit &) { calls << u"choose"_s; };
        // The check runs in its worker thread: it touches no widget and records under a lock.
        c.check = [this](CheckSession &session) {
            {
                std::lock_guard lock(callsMutex);
                calls << u"check"_s;
            }
            return duringCheck(session);
        };
        c.exportRegister = [this](TFmCheckEdit &) { calls << u"export"_s; };
        c.printRegister = [this](TFmCheckEdit &) { calls << u"print"_s; };
        w->setCommands(std::move(c));
        if (!userSettings.isEmpty())
            w->setUserSettings(std::make_unique<QSettings>(userSettings, QSettings::IniFormat));
        w->resize(width, 649);
        w->show();
    }
    // A register with one Finding, so that export and print have something to give.
    void withAFinding()
    {
        FindingRecord r;
        r.id = u"1"_s;
        r.rptId = u"1"_s;
        r.description = u"问题"_s;
        w->RegisterBar->setRecords({r}, {}, false);
    }
};

void click(QWidget *picture)
{
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(44, 44));
}

// Clicks 校核 and waits until the check has ended and its outcome was shown.
bool runCheck(TFmCheckEdit &w)
{
    QSignalSpy ended(&w, &TFmCheckEdit::checkEnded);
    click(w.imgJH);
    return ended.wait(kStateTimeoutMs);
}

} // namespace

class TstMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // What a user sees at the designed width and wider: the banner spans the window without
    // a gap, the five pictures stand on it whole and unscaled, in their order, none over
    // another, at the same distance from the right edge at both widths; the hidden buttons
    // stay hidden and the register fills everything below the banner but the scope line.
    void layout()
    {
        QList<int> rightGapsAtDesign;
        for (const int width : {1032, 1400}) {
            Fixture f(width);
            f.withAFinding();
            TFmCheckEdit &w = *f.w;
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_COMPARE(w.Panel1->width(), width);
            QCOMPARE(w.windowTitle(), u"报表校核系统单机版"_s);
            QCOMPARE(w.font().family(), u"宋体"_s);
            QCOMPARE(w.font().pixelSize(), 13);
            QCOMPARE(w.Panel1->palette().color(QPalette::Window), QColor(Qt::red));

            // The banner picture at the left, shown at its own width, the strip from there to
            // the right edge, the edge line under both across the whole width.
            const QRect banner = w.Panel1->geometry();
            const QRect title = w.Image1->geometry(), strip = w.img1->geometry(), edge = w.img2->geometry();
            QCOMPARE(banner.topLeft(), QPoint(0, 0));
            QCOMPARE(banner.width(), width);
            QCOMPARE(title.left(), 0);
            QCOMPARE(title.width(), w.Image1->pixmap().width());
            QCOMPARE(strip.left(), title.right() + 1);
            QCOMPARE(strip.right(), width - 1);
            QCOMPARE(strip.top(), title.top());
            QCOMPARE(strip.bottom(), title.bottom());
            QCOMPARE(edge.top(), title.bottom() + 1);
            QCOMPARE(edge.left(), 0);
            QCOMPARE(edge.right(), width - 1);
            QCOMPARE(edge.bottom(), banner.height() - 1);

            const QList<TCommandImage *> pictures{w.imgCheckUnit, w.imgJH, w.imgExport, w.imgPrint, w.Image4};
            const QStringList commands{u"选择单位"_s, u"校核"_s, u"导出Excel"_s, u"打印"_s, u"关闭"_s};
            QList<int> rightGaps;
            for (qsizetype i = 0; i < pictures.size(); ++i) {
                TCommandImage *p = pictures[i];
                const QRect g = p->geometry();
                QVERIFY(p->isVisible());
                // The tooltip names the key where the command has one: "校核（F5）".
                QVERIFY2(p->toolTip() == commands[i] || p->toolTip().startsWith(commands[i] + u"（"_s),
                         qPrintable(p->toolTip()));
                QCOMPARE(p->accessibleName(), commands[i]);
                QCOMPARE(p->cursor().shape(), Qt::PointingHandCursor);
                QCOMPARE(w.findChild<QWidget *>(p->objectName()), p);
                // Whole on the banner, above its edge line, drawn at the picture's own size.
                QVERIFY(QRect(QPoint(0, 0), banner.size()).contains(g));
                QVERIFY(g.bottom() < edge.top());
                QCOMPARE(p->pixmap().size(), g.size());
                // Left of the next one, and nothing lies over it where the user clicks.
                if (i > 0)
                    QVERIFY(g.left() > pictures[i - 1]->geometry().right());
                QCOMPARE(w.Panel1->childAt(g.center()), p);
                rightGaps << width - g.right();
            }
            if (rightGapsAtDesign.isEmpty())
                rightGapsAtDesign = rightGaps;
            else
                QCOMPARE(rightGaps, rightGapsAtDesign);

            // The register: from under the banner to the line of what the next check covers,
            // which stands at the window's bottom; both the whole width.
            const QRect scope = w.lblScope->geometry();
            QVERIFY(w.lblScope->isVisible());
            QCOMPARE(scope, QRect(0, w.height() - scope.height(), width, scope.height()));
            QCOMPARE(w.Panel2->geometry(),
                     QRect(0, banner.bottom() + 1, width, w.height() - banner.height() - scope.height()));
            // The filter bar on top, the register under it to the bottom while the summary pane
            // is closed.
            QVERIFY(w.Panel2->isAncestorOf(w.Cell1));
            QVERIFY(!w.SummaryPane->isVisible());
            const QRect bar = w.RegisterBar->geometry();
            QCOMPARE(bar.topLeft(), QPoint(0, 0));
            QCOMPARE(bar.width(), width);
            QCOMPARE(QRect(w.Cell1->mapTo(w.Panel2, QPoint(0, 0)), w.Cell1->size()),
                     w.Panel2->rect().adjusted(0, bar.height(), 0, 0));
            QVERIFY(f.prompts.shown.isEmpty());
        }
    }

    void formShow()
    {
        Fixture f;
        TFmCheckEdit &w = *f.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.SelectedOrgCodes && w.SelectedOrgCodes->isEmpty());
        QVERIFY(w.SelectedOrgNames && w.SelectedOrgNames->isEmpty());
        const SheetModel &m = w.Cell1->model();
        QCOMPARE(m.rows(), 3);
        QCOMPARE(m.text(1, 1), u"2013年党内统计年报表审核情况登记表"_s);
        QCOMPARE(m.text(4, 2), u"回复情况"_s);
        QVERIFY(m.workbookReadonly());
        // A second show (minimised and restored) does not set the sheet up again.
        w.Cell1->SheetPutText(1, 2, 0, u"x"_s);
        w.hide();
        w.show();
        QCOMPARE(m.text(1, 2), u"x"_s);
    }

    void commands_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QStringList>("calls");
        const QStringList check{u"check"_s};
        QTest::newRow("imgCheckUnit") << u"imgCheckUnit"_s << false << QStringList{u"choose"_s};
        QTest::newRow("imgJH") << u"imgJH"_s << false << check;
        QTest::newRow("imgExport") << u"imgExport"_s << false << QStringList{u"export"_s};
        QTest::newRow("imgPrint") << u"imgPrint"_s << false << QStringList{u"print"_s};
        QTest::newRow("imgJH by keyboard") << u"imgJH"_s << true << check;
        QTest::newRow("imgPrint by keyboard") << u"imgPrint"_s << true << QStringList{u"print"_s};
    }
    void commands()
    {
        QFETCH(QString, picture);
        QFETCH(bool, byKey);
        QFETCH(QStringList, calls);
        Fixture f;
        f.withAFinding();
        QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
        auto *p = f.w->findChild<TCommandImage *>(picture);
        QVERIFY(p);
        if (byKey) {
            p->setFocus();
            QTest::keyClick(p, Qt::Key_Space);
        } else {
            click(p);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.w->checkRunning(), kStateTimeoutMs);
        QCOMPARE(f.calls, calls);
        QVERIFY(f.w->imgJH->isEnabled());
        QVERIFY(f.prompts.shown.isEmpty());
        QVERIFY(f.w->isVisible());

        // A press that leaves the picture before the release is no click.
        f.calls.clear();
        QTest::mousePress(p, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(200, 10));
        QVERIFY(f.calls.isEmpty());
    }

    // Every command has its key, and the pictures' tooltips name it.
    void keys_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("F5") << QKeySequence(Qt::Key_F5) << u"imgJH"_s << u"校核（F5）"_s
                            << QStringList{u"check"_s};
        QTest::newRow("Ctrl+E") << QKeySequence(Qt::CTRL | Qt::Key_E) << u"imgExport"_s
                                << u"导出Excel（Ctrl+E）"_s << QStringList{u"export"_s};
        QTest::newRow("Ctrl+P") << QKeySequence(Qt::CTRL | Qt::Key_P) << u"imgPrint"_s << u"打印（Ctrl+P）"_s
                                << QStringList{u"print"_s};
    }
    void keys()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, picture);
        QFETCH(QString, tip);
        QFETCH(QStringList, calls);
        Fixture f;
        f.withAFinding();
        f.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
        QCOMPARE(f.w->findChild<TCommandImage *>(picture)->toolTip(), tip);
        // From the register, where the focus mostly is.
        f.w->Cell1->setFocus();
        QTest::keySequence(f.w->Cell1, keys);
        QTRY_VERIFY_WITH_TIMEOUT(!f.w->checkRunning(), kStateTimeoutMs);
        QCOMPARE(f.calls, calls);
        // A picture that is off (a check runs) takes no key either.
        f.calls.clear();
        f.w->findChild<TCommandImage *>(picture)->setEnabled(false);
        QTest::keySequence(f.w->Cell1, keys);
        QCoreApplication::processEvents();
        if (picture != u"imgJH"_s) // 校核 is stopped by the running check itself
            QVERIFY(f.calls.isEmpty());
    }

    // Ctrl+F goes to the register's search with its text selected; Esc clears it, a second
    // Esc goes back to the register.
    void searchKeys()
    {
        Fixture f;
        f.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
        QLineEdit *search = f.w->RegisterBar->search;
        search->setText(u"旧的"_s);
        f.w->Cell1->setFocus();
        QTest::keySequence(f.w->Cell1, QKeySequence(Qt::CTRL | Qt::Key_F));
        QTRY_COMPARE(QApplication::focusWidget(), search);
        QCOMPARE(search->selectedText(), u"旧的"_s);
        QVERIFY(search->toolTip().contains(u"Ctrl+F"_s));
        QTest::keyClicks(search, u"0010"_s);
        QCOMPARE(search->text(), u"0010"_s);
        QTest::keyClick(search, Qt::Key_Escape);
        QCOMPARE(search->text(), QString());
        QCOMPARE(QApplication::focusWidget(), search);
        QTest::keyClick(search, Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), f.w->Cell1);
    }

    // Column widths and hidden columns are the user's: a border dragged in one window is the
    // width the next window shows.
    void columnsRemembered()
    {
        QTemporaryDir home;
        const QString ini = home.filePath(u"user.ini"_s);
        int dragged = 0;
        {
            Fixture f(1366, ini);
            QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
            TCell &cell = *f.w->Cell1;
            // The border right of 回复情况 in the heading row, found as a user finds it.
            QPoint border(-1, -1);
            for (int y = 0; y < cell.viewport()->height() && border.x() < 0; ++y)
                for (int x = 0; x < cell.viewport()->width() && border.x() < 0; ++x)
                    if (cell.resizeBorderAt(QPoint(x, y)) == 4)
                        border = QPoint(x + TCell::ResizeMargin, y + 5);
            QVERIFY(border.x() >= 0);
            const int before = cell.shownWidth(4);
            QTest::mousePress(cell.viewport(), Qt::LeftButton, {}, border);
            QTest::mouseMove(cell.viewport(), border + QPoint(60, 0));
            QTest::mouseRelease(cell.viewport(), Qt::LeftButton, {}, border + QPoint(60, 0));
            dragged = cell.shownWidth(4);
            QVERIFY(dragged > before + 100);
            QMenu menu;
            cell.addColumnActions(menu);
            menu.findChild<QAction *>(u"showColumn:类别"_s)->trigger();
        }
        Fixture again(1366, ini);
        QVERIFY(QTest::qWaitForWindowExposed(again.w.get()));
        QCOMPARE(again.w->Cell1->shownWidth(4), dragged);
        QVERIFY(again.w->Cell1->isColumnHidden(3));
        // The sheet that prints keeps its own width.
        QVERIFY(again.w->Cell1->model().columnWidth(4) != dragged);
    }

    // 汇总 goes beside the register and back under it; the next window puts it where the
    // user left it.
    void summaryBesideTheRegister()
    {
        QTemporaryDir home;
        const QString ini = home.filePath(u"user.ini"_s);
        {
            Fixture f(1366, ini);
            QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
            TSummaryPane *pane = f.w->SummaryPane;
            pane->toggle->click();
            QTRY_VERIFY(pane->isVisible());
            QCOMPARE(pane->place->text(), u"放在右侧"_s);
            QTRY_VERIFY(pane->geometry().top() > f.w->Cell1->geometry().bottom());
            QVERIFY(pane->tableChart->mapTo(pane, QPoint()).x() >
                    pane->categoryChart->mapTo(pane, QPoint()).x());
            pane->place->click();
            QTRY_VERIFY(pane->geometry().left() > f.w->Cell1->geometry().right());
            QVERIFY(f.w->Cell1->width() > pane->width());
            QVERIFY(f.w->Cell1->height() > pane->height() / 2);
            // Its parts one above the other.
            QVERIFY(pane->tableChart->mapTo(pane, QPoint()).y() >
                    pane->categoryChart->mapTo(pane, QPoint()).y());
            QCOMPARE(pane->place->text(), u"放在下方"_s);
        }
        Fixture again(1366, ini);
        QVERIFY(QTest::qWaitForWindowExposed(again.w.get()));
        TSummaryPane *pane = again.w->SummaryPane;
        pane->toggle->click();
        QTRY_VERIFY(pane->isVisible());
        QVERIFY(pane->beside());
        QTRY_VERIFY(pane->geometry().left() > again.w->Cell1->geometry().right());
        pane->place->click();
        QTRY_VERIFY(pane->geometry().top() > again.w->Cell1->geometry().bottom());
    }

    // The register's context menu: 问题详情 (Enter) first, off where the row holds no Finding,
    // and the columns to show; on the headings only the columns.
    void registerMenus()
    {
        Fixture f(1366);
        QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
        TCell &cell = *f.w->Cell1;
        const int x = cell.viewport()->width() / 2;
        int headingY = -1;
        for (int y = 0; y < cell.viewport()->height() && headingY < 0; ++y)
            if (cell.cellAt(QPoint(x, y)).y() == cell.headingRow())
                headingY = y + 3;
        QVERIFY(headingY >= 0);
        const auto menuAt = [&cell](QPoint pos) {
            QStringList texts;
            QTimer::singleShot(0, &cell, [&texts] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                for (QAction *a : menu->actions())
                    if (!a->isSeparator())
                        texts << a->text() + (a->isEnabled() ? QString() : u" (off)"_s);
                menu->close();
            });
            Q_EMIT cell.customContextMenuRequested(pos);
            return texts;
        };
        const QStringList onHeadings = menuAt(QPoint(x, headingY));
        QCOMPARE(onHeadings.mid(0, 4), (QStringList{u"表号"_s, u"问题描述"_s, u"类别"_s, u"回复情况"_s}));
        QVERIFY(onHeadings.contains(u"恢复默认列宽"_s));
        QVERIFY(!onHeadings.contains(u"复制"_s));
        const QStringList onTitle = menuAt(QPoint(x, 5));
        QVERIFY(!onTitle.isEmpty());
        QCOMPARE(onTitle.first(), u"问题详情\tEnter (off)"_s);
        QVERIFY(onTitle.contains(u"复制"_s));
        QVERIFY(onTitle.contains(u"显示的列"_s));
    }

    // The session of a check has a connection of its own on the same database, the window's
    // organization choice as it stood, and the register's hooks.
    void checkSessionIsTheWindows()
    {
        Fixture f;
        TFmCheckEdit &w = *f.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.SelectedOrgCodes->append(u"0010001"_s);
        CheckContext seen;
        QStringList seenOrgs;
        QString seenFile;
        bool ownThread = false;
        f.duringCheck = [&](CheckSession &session) {
            seen = session.context();
            seenOrgs = *seen.SelectedOrgCodes;
            seenFile = seen.conMain->database().databaseName();
            ownThread = QThread::currentThread() != w.thread();
            return CheckOutcome{};
        };
        const QStringList connectionsBefore = QSqlDatabase::connectionNames();
        QVERIFY(runCheck(w));
        QVERIFY(ownThread);
        QVERIFY(seen.conMain != &w.conMain);
        QCOMPARE(seenFile, w.conMain.database().databaseName());
        QVERIFY(seen.qry1 && seen.qry2 && seen.qry1 != seen.qry2);
        QCOMPARE(seenOrgs, QStringList{u"0010001"_s});
        QCOMPARE(seen.programDirectory, f.dir.path() + u'/');
        // The check's connection went with it.
        QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);
    }

    void registerCallsReachCell1()
    {
        Fixture f;
        TFmCheckEdit &w = *f.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.conMain.execute(u"CREATE TABLE TMP_CONTENT(id varchar(100),RPTID VARCHAR(10),RPTSCR VARCHAR(1000),"
                          "CONTENTSCR VARCHAR(1000),CONTENTTYPE VARCHAR(1000), CONTENTREVERT VARCHAR(500),"
                          "PRIMARY KEY(id))"_s);
        w.conMain.execute(
            u"INSERT INTO TMP_CONTENT VALUES ('1','15000700','第7表','甲单位：党员总数不等于各项之和','表内','')"_s);
        f.duringCheck = [](CheckSession &) {
            CheckOutcome done;
            done.prepared = done.completed = true;
            return done;
        };
        QVERIFY(runCheck(w));
        const SheetModel &m = w.Cell1->model();
        QCOMPARE(m.text(1, 3), u"第7表"_s);
        QCOMPARE(m.text(2, 3), u"甲单位：党员总数不等于各项之和"_s);
        QCOMPARE(m.rows(), 5);
        // The next check's register holds only what that check found.
        f.duringCheck = [](CheckSession &session) {
            session.context().conMain->execute(u"DELETE FROM TMP_CONTENT"_s);
            CheckOutcome done;
            done.prepared = done.completed = true;
            return done;
        };
        QVERIFY(runCheck(w));
        QCOMPARE(m.rows(), 4);
        QCOMPARE(m.text(1, 1), u"2013年党内统计年报表审核情况登记表"_s);
        QVERIFY(m.text(1, 3).startsWith(u"审核人签名"_s));
        // One whose preparation failed leaves the register as it was.
        w.Cell1->SheetPutText(1, 2, 0, u"上次的结果"_s);
        f.duringCheck = [](CheckSession &) {
            CheckOutcome failed;
            failed.failures << u"x"_s;
            return failed;
        };
        QVERIFY(runCheck(w));
        QCOMPARE(m.text(1, 2), u"上次的结果"_s);
    }

    // A check whose preparation failed, and an error escaping the command, both reach the
    // default error report with their own text; a run that failed later reported itself.
    void checkErrorReachesTheErrorReport_data()
    {
        QTest::addColumn<bool>("thrown");
        QTest::newRow("preparation failed") << false;
        QTest::newRow("error escapes the check") << true;
    }
    void checkErrorReachesTheErrorReport()
    {
        QFETCH(bool, thrown);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
        const QString message = u"表 TMP_FORMULA 无法创建：磁盘已满"_s;
        f.duringCheck = [&](CheckSession &) {
            if (thrown)
                throw AppError(message);
            CheckOutcome failed;
            failed.failures << message;
            return failed;
        };
        QVERIFY(runCheck(*f.w));
        QCOMPARE(f.calls, QStringList{u"check"_s});
        QCOMPARE(f.prompts.shown.size(), 1);
        QVERIFY(f.prompts.shown.first().error);
        QCOMPARE(f.prompts.shown.first().text, message);
        // The window stays usable and the check can be run again.
        QVERIFY(f.w->imgJH->isEnabled());
        QVERIFY(f.w->isVisible());
        f.calls.clear();
        f.duringCheck = [](CheckSession &) {
            CheckOutcome incomplete;
            incomplete.prepared = true;
            incomplete.failures << u"校核公式出错：x"_s;
            return incomplete;
        };
        QVERIFY(runCheck(*f.w));
        QCOMPARE(f.calls, QStringList{u"check"_s});
        QCOMPARE(f.prompts.shown.size(), 1);
    }

    // With no Finding in the register, export and print say why they cannot run and do nothing.
    void emptyRegisterOffersNoExportOrPrint()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
        for (TCommandImage *p : {f.w->imgExport, f.w->imgPrint}) {
            QVERIFY(!p->isEnabled());
            QVERIFY2(p->toolTip().endsWith(u"：登记表中还没有问题，请先校核"_s), qPrintable(p->toolTip()));
            click(p);
        }
        QVERIFY(!f.w->btnUnitExport->isEnabled());
        QVERIFY(f.calls.isEmpty());
        QVERIFY(f.prompts.shown.isEmpty());
        f.withAFinding();
        for (TCommandImage *p : {f.w->imgExport, f.w->imgPrint})
            QVERIFY(p->isEnabled());
        QCOMPARE(f.w->imgExport->toolTip(), u"导出Excel（Ctrl+E）"_s);
        click(f.w->imgExport);
        QCOMPARE(f.calls, QStringList{u"export"_s});
    }

    void otherErrorsReachTheErrorReport()
    {
        Fixture f;
        f.withAFinding();
        QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
        TFmCheckEditCommands c;
        c.exportRegister = [](TFmCheckEdit &) { throw AppError(u"无法写入文件 /tmp/x.xls"_s); };
        c.chooseOrganizations = [](TFmCheckEdit &) { throw std::runtime_error("bad_alloc"); };
        f.w->setCommands(std::move(c));
        click(f.w->imgExport);
        click(f.w->imgCheckUnit);
        QCOMPARE(f.prompts.shown.size(), 2);
        QCOMPARE(f.prompts.shown.at(0).text, u"无法写入文件 /tmp/x.xls"_s);
        QCOMPARE(f.prompts.shown.at(1).text, u"bad_alloc"_s);
        QVERIFY(f.prompts.shown.at(1).error);
        QVERIFY(f.w->isVisible());
    }

    void endsTheProgram_data()
    {
        QTest::addColumn<bool>("byImage4");
        QTest::newRow("Image4") << true;
        QTest::newRow("close box") << false;
    }
    void endsTheProgram()
    {
        QFETCH(bool, byImage4);
        Fixture f;
        TFmCheckEdit &w = *f.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTimer::singleShot(0, &w, [&] {
            if (byImage4) {
                click(w.Image4);
            } else {
                // What the window manager's close box delivers.
                QCloseEvent e;
                QCoreApplication::sendEvent(w.windowHandle(), &e);
            }
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        const int rc = QCoreApplication::exec();
        guard.stop();
        QCOMPARE(rc, 0);
        QVERIFY(!w.isVisible());
        QVERIFY(f.calls.isEmpty());
    }

    void runProgramShowsTheWindow()
    {
        QTemporaryDir dir;
        createSqliteDatabase(dir.filePath(u"demo.db"_s));
        writeFile(dir.filePath(u"statistics.ini"_s), "[ValidDataBase]\nProvider=SQLite\nDatabase=demo.db\n");
        QString title;
        bool fillsWorkArea = false;
        bool boxSeen = false;
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [&] {
            for (QWidget *t : QApplication::topLevelWidgets()) {
                if (qobject_cast<QMessageBox *>(t) && t->isVisible())
                    boxSeen = true;
                auto *w = qobject_cast<TFmCheckEdit *>(t);
                if (!w || !w->isVisible())
                    continue;
                watch.stop();
                title = w->windowTitle();
                const QRect area = w->screen()->availableGeometry();
                fillsWorkArea = w->isMaximized() || w->geometry().size() == area.size();
                click(w->Image4);
                return;
            }
        });
        watch.start();
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        const int rc = RunProgram(dir.path() + u'/');
        guard.stop();
        QCOMPARE(rc, 0);
        QVERIFY(!boxSeen);
        QCOMPARE(title, u"报表校核系统单机版"_s);
        QVERIFY(fillsWorkArea);
    }

    void messageBoxes_data()
    {
        QTest::addColumn<bool>("error");
        QTest::newRow("ShowPrompt") << false;
        QTest::newRow("default error report") << true;
    }
    void messageBoxes()
    {
        QFETCH(bool, error);
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        MessagePrompter prompter(&owner);
        struct Seen
        {
            bool found = false;
            QString text, title;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            QWidget *owner = nullptr;
            bool topmost = false;
            int buttons = 0;
        } seen;
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            answer.stop();
            seen = {true,
                    box->text(),
                    box->windowTitle(),
                    box->icon(),
                    box->parentWidget(),
                    bool(box->windowFlags() & Qt::WindowStaysOnTopHint),
                    int(box->buttons().size())};
            QTest::keyClick(box, Qt::Key_Return);
        });
        answer.start();
        if (error)
            prompter.showError(u"无法写入文件 /tmp/x.xls：权限不足"_s);
        else
            prompter.showPrompt(u"导出完成！"_s, u"提示"_s);
        QVERIFY(seen.found);
        QCOMPARE(seen.owner, &owner);
        QCOMPARE(seen.buttons, 1);
        if (error) {
            QCOMPARE(seen.text, u"无法写入文件 /tmp/x.xls：权限不足"_s);
            QCOMPARE(seen.icon, QMessageBox::Critical);
        } else {
            QCOMPARE(seen.text, u"导出完成！"_s);
            QCOMPARE(seen.title, u"提示"_s);
            QCOMPARE(seen.icon, QMessageBox::Information);
            QVERIFY(seen.topmost);
        }
    }
    void saveDialog_data()
    {
        // typed: the name typed over the suggested one; "=" keeps the suggestion.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("secondType");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("expected"); // file name in the folder; empty: cancelled
        QTest::newRow("suggested name") << u"="_s << false << false << false << u"登记表_20131231.xls"_s;
        QTest::newRow("suggested name, second type")
            << u"="_s << true << false << false << u"登记表_20131231.xlsx"_s;
        QTest::newRow("name without extension gets .xls")
            << u"登记表"_s << false << false << false << u"登记表.xls"_s;
        QTest::newRow("second type gives its extension")
            << u"登记表"_s << true << false << false << u"登记表.xlsx"_s;
        QTest::newRow("typed extension stays") << u"r.xls"_s << false << false << false << u"r.xls"_s;
        QTest::newRow("existing file replaced") << u"old.xls"_s << false << true << true << u"old.xls"_s;
        QTest::newRow("existing file kept") << u"old.xls"_s << false << true << false << QString();
        QTest::newRow("cancel") << QString() << false << false << false << QString();
    }
    void saveDialog()
    {
        QFETCH(QString, typed);
        QFETCH(bool, secondType);
        QFETCH(bool, exists);
        QFETCH(bool, replace);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        if (exists)
            writeFile(dir.filePath(typed), "old");
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        MessagePrompter prompter(&owner);
        bool asked = false, ownerOk = false;
        QString openedIn, suggested;
        QStringList types;
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                asked = true;
                box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                return;
            }
            auto *dlg = qobject_cast<QFileDialog *>(modal);
            if (!dlg || !dlg->isVisible() || dlg->property("answered").toBool())
                return;
            dlg->setProperty("answered", true);
            ownerOk = dlg->parentWidget() == &owner;
            openedIn = dlg->directory().absolutePath();
            auto *edit = dlg->findChild<QLineEdit *>(u"fileNameEdit"_s);
            QVERIFY(edit);
            suggested = edit->text();
            auto *combo = dlg->findChild<QComboBox *>(u"fileTypeCombo"_s);
            QVERIFY(combo);
            for (int i = 0; i < combo->count(); ++i)
                types << combo->itemText(i);
            if (typed.isEmpty()) {
                dlg->reject();
                return;
            }
            // Typed outside this timer's slot: a timer never fires inside its own slot, and
            // the replace question runs a nested loop.
            QTimer::singleShot(0, dlg, [&, dlg, edit, combo] {
                if (secondType) {
                    combo->setFocus();
                    QTest::keyClick(combo, Qt::Key_Down);
                }
                if (typed != u"="_s)
                    edit->setText(typed);
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_Return);
                if (exists && !replace)
                    dlg->reject();
            });
        });
        answer.start();
        const QStringList filters{u"Excel 97-2003 工作簿 (*.xls)"_s, u"Excel 工作簿 (*.xlsx)"_s};
        const Prompter::SaveAnswer a =
            prompter.askSaveFile({filters, filters.at(0), dir.path(), u"登记表_20131231.xls"_s, QString()});
        answer.stop();
        QVERIFY(ownerOk);
        QCOMPARE(openedIn, QDir(dir.path()).absolutePath());
        QCOMPARE(suggested, u"登记表_20131231.xls"_s);
        QCOMPARE(types, filters);
        QCOMPARE(asked, exists);
        if (expected.isEmpty())
            QVERIFY(a.path.isEmpty());
        else
            QCOMPARE(a.path, dir.filePath(expected));
        if (exists)
            QCOMPARE(QFile(dir.filePath(typed)).size(), 3); // the dialog never writes
    }

    void exportDoneNamesTheFileAndOpensItsFolder_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("fileManager"); // the desktop can open a folder
        QTest::newRow("OK") << false << true;
        QTest::newRow("打开所在文件夹") << true << true;
        QTest::newRow("打开所在文件夹 without a file manager") << true << false;
    }
    void exportDoneNamesTheFileAndOpensItsFolder()
    {
        QFETCH(bool, open);
        QFETCH(bool, fileManager);
        QTemporaryDir dir;
        const QString file = QDir::toNativeSeparators(dir.filePath(u"登记表.xls"_s));
        UrlCatcher catcher;
        if (fileManager)
            QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open");
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        MessagePrompter prompter(&owner);
        // Answers each box as it comes: the first with the button asked, any further with OK.
        QStringList texts;
        QString detail;
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || (!texts.isEmpty() && texts.last() == box->text()))
                return;
            texts << box->text();
            if (texts.size() > 1) {
                box->button(QMessageBox::Ok)->click();
                return;
            }
            detail = box->detailedText();
            auto *button = box->findChild<QPushButton *>(u"openFolder"_s);
            QVERIFY(button);
            QCOMPARE(button->text(), u"打开所在文件夹"_s);
            (open ? static_cast<QAbstractButton *>(button) : box->button(QMessageBox::Ok))->click();
        });
        answer.start();
        prompter.showFileWritten(u"导出完成！共 3 条问题，已保存为 登记表.xls"_s, file);
        answer.stop();
        if (fileManager)
            QDesktopServices::unsetUrlHandler(u"file"_s);
        QCOMPARE(texts.value(0), u"导出完成！共 3 条问题，已保存为 登记表.xls"_s);
        QCOMPARE(detail, file);
        if (open && fileManager)
            QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(QDir(dir.path()).absolutePath())});
        else
            QVERIFY(catcher.opened.isEmpty());
        // A click that cannot open the folder says so, and where the file is.
        if (open && !fileManager) {
            QCOMPARE(texts.size(), 2);
            QVERIFY2(texts.at(1).startsWith(u"无法打开文件夹 %1"_s.arg(QDir::toNativeSeparators(dir.path()))),
                     qPrintable(texts.at(1)));
        } else {
            QCOMPARE(texts.size(), 1);
        }
    }
};

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
