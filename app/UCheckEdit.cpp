/*
 * The main window of the checking program and the functions that start it: it opens the database,
 * shows a register of Findings and runs the commands that act on it. A check runs in a
 * TCheckWorker and other long work in a TWindowTask; at most one of the two exists at a time, and
 * both report their end through a queued signal to a handler that takes the object apart and
 * updates the window. Commands are greyed and explained in updateCommands, and their exceptions
 * end in guarded, which shows them. FormCreate has to run before the window is first shown,
 * because the first show restores the last check over the connection settings stored there.
 */
#include "UCheckEdit.h"

#include <QCoreApplication>

#include "AppError.h"
#include "CheckHistory.h"
#include "CheckWorker.h"
#include "ChoiceScopeLabel.h"
#include "FindingDialog.h"
#include "FindingRecord.h"
#include "MessagePrompter.h"
#include "NumberText.h"
#include "OrgHierarchy.h"
#include "RegisterBar.h"
#include "ResultsSheet.h"
#include "Settings.h"
#include "SettingsStartup.h"
#include "SheetModel.h"
#include "SummaryPane.h"
#include "TCell.h"
#include "UnitExport.h"
#include "uProgressBar.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Q_INIT_RESOURCE must not be used inside a namespace, so this function stays outside the
// anonymous ones below.
static void initImages()
{
    // The pictures live in this static library; their resource must be registered by hand.
    Q_INIT_RESOURCE(images);
}

TCommandImage::TCommandImage(const QString &name, const QString &command, QWidget *parent) : QLabel(parent)
{
    setObjectName(name);
    setToolTip(command);
    setAccessibleName(command);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the picture, while a mouse click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setScaledContents(true);
}

void TCommandImage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    update();
    event->accept();
}

// A click needs a left press that began here and a left release inside the picture. Releasing a
// different button also clears m_pressed, so a right release during a left press cancels the
// click.
void TCommandImage::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    // Cleared before clicked is emitted: a handler may open a dialog, and the picture would keep
    // its pressed look for as long as that stays open.
    m_pressed = false;
    update();
    if (event->button() == Qt::LeftButton && wasPressed && rect().contains(event->position().toPoint()) &&
        isEnabled())
        Q_EMIT clicked();
    event->accept();
}

void TCommandImage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled())
            Q_EMIT clicked();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

// Paints the picture itself instead of leaving it to QLabel: stretched to the widget, with a white
// veil of 40/255 under the mouse or 70/255 while pressed, and grey at half opacity when disabled.
void TCommandImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPixmap pm = pixmap();
    if (pm.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isEnabled()) {
        p.drawPixmap(rect(), pm);
        if (m_hover || m_pressed)
            p.fillRect(rect(), QColor(255, 255, 255, m_pressed ? 70 : 40));
    } else {
        p.setOpacity(0.5);
        p.drawImage(rect(), pm.toImage().convertToFormat(QImage::Format_Grayscale8));
    }
    if (hasFocus() && m_keyFocus) {
        // The disabled branch leaves the painter at half opacity, which would fade the focus ring
        // as well.
        p.setOpacity(1);
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        // For an 88 by 88 picture this gives a rectangle at 1,1 of size 85 by 85; a one pixel pen
        // draws it over pixels 1 to 86, leaving one pixel free on each side.
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void TCommandImage::focusInEvent(QFocusEvent *event)
{
    // The ring is for keyboard users: focus that returns for another reason, such as the window
    // becoming active again, switches it off until the next Tab.
    m_keyFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QLabel::focusInEvent(event);
}

void TCommandImage::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QLabel::enterEvent(event);
}

void TCommandImage::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QLabel::leaveEvent(event);
}

namespace {

QPixmap picture(const QString &name)
{
    return QPixmap(u":/images/"_s + name);
}

// The window's background work as the commands see it.
class WindowWork : public BackgroundWork
{
public:
    using Start = std::function<void(const QString &, Work, Done)>;
    explicit WindowWork(Start start) : m_start(std::move(start)) {}
    void run(const QString &what, Work work, Done done) override
    {
        m_start(what, std::move(work), std::move(done));
    }

private:
    // Holds a lambda that captures the window. The window owns this object, so the captured
    // pointer lives as long as the lambda.
    Start m_start;
};

} // namespace

TFmCheckEdit::TFmCheckEdit(const QString &programDirectory, QWidget *parent)
    : QWidget(parent), m_programDirectory(programDirectory),
      m_prompter(std::make_unique<MessagePrompter>(this)),
      m_progress(std::make_unique<TFmProgressBarFactory>(this)), m_commands(DefaultCommands())
{
    m_background = std::make_unique<WindowWork>(
        [this](const QString &what, BackgroundWork::Work work, BackgroundWork::Done done) {
            startTask(what, std::move(work), std::move(done));
        });
    // The resource has to be registered before buildUi loads the pictures from it; otherwise the
    // pixmaps would be null and paintEvent would draw nothing.
    initImages();
    buildUi();
}

TFmCheckEdit::~TFmCheckEdit()
{
    // A check still running (a test that ends early) is stopped and waited for; its
    // messages are not shown any more.
    if (m_promptRelay)
        m_promptRelay->abandon();
    m_worker.reset();
    // Work still running is stopped and waited for; what would follow it does not.
    m_task.reset();
    // Released after the task, which was given a reference to this gauge.
    m_taskProgress.reset();
}

// Builds the banner panel with its pictures and buttons, then the register with its filter bar and
// summary in a splitter, and connects them. Rows and saved columns come later, in FormShow.
void TFmCheckEdit::buildUi()
{
    setObjectName(u"FmCheckEdit"_s);
    setWindowTitle(u"报表校核系统单机版"_s);
    QFont f(u"宋体"_s);
    f.setPixelSize(13);
    setFont(f);
    resize(1032, 649);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(u"Panel1"_s);
    Panel1->setFixedHeight(121);
    Panel1->setAutoFillBackground(true);
    QPalette red = Panel1->palette();
    red.setColor(QPalette::Window, Qt::red);
    Panel1->setPalette(red);
    // The pictures are not in a layout; eventFilter places them again whenever the panel is
    // resized.
    Panel1->installEventFilter(this);
    layout->addWidget(Panel1);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(u"Image1"_s);
    Image1->setScaledContents(true);
    Image1->setPixmap(picture(u"banner.jpg"_s));
    Image1->setAccessibleName(u"报表审核系统"_s);
    img1 = new QLabel(Panel1);
    img1->setObjectName(u"img1"_s);
    img1->setScaledContents(true);
    img1->setPixmap(picture(u"strip.jpg"_s));
    img2 = new QLabel(Panel1);
    img2->setObjectName(u"img2"_s);
    img2->setScaledContents(true);
    img2->setPixmap(picture(u"edge.jpg"_s));

    imgCheckUnit = new TCommandImage(u"imgCheckUnit"_s, u"选择单位"_s, Panel1);
    imgCheckUnit->setPixmap(picture(u"checkunit.jpg"_s));
    imgJH = new TCommandImage(u"imgJH"_s, u"校核"_s, Panel1);
    imgJH->setPixmap(picture(u"check.jpg"_s));
    imgExport = new TCommandImage(u"imgExport"_s, u"导出Excel"_s, Panel1);
    imgExport->setPixmap(picture(u"export.jpg"_s));
    imgPrint = new TCommandImage(u"imgPrint"_s, u"打印"_s, Panel1);
    imgPrint->setPixmap(picture(u"print.jpg"_s));
    Image4 = new TCommandImage(u"Image4"_s, u"关闭"_s, Panel1);
    Image4->setPixmap(picture(u"close.jpg"_s));

    // Under the banner's subtitle, clear of the pictures at every width the window takes.
    btnLoadReport = new QPushButton(u"规则导入情况…"_s, Panel1);
    btnLoadReport->setObjectName(u"btnLoadReport"_s);
    btnLoadReport->setToolTip(u"上次校核中未能导入的公式和提醒"_s);
    btnLoadReport->setStyleSheet(u"QPushButton { color: white; background: transparent; border: 1px solid "
                                 "rgba(255, 255, 255, 170); border-radius: 3px; padding: 1px 8px; }"
                                 "QPushButton:hover { background: rgba(255, 255, 255, 40); }"_s);
    btnLoadReport->adjustSize();
    btnLoadReport->hide();
    btnUnitExport = new QPushButton(u"按单位导出…"_s, Panel1);
    btnUnitExport->setObjectName(u"btnUnitExport"_s);
    btnUnitExport->setToolTip(u"为每个单位写一个只含其本级及下级问题的登记表"_s);
    btnUnitExport->setStyleSheet(btnLoadReport->styleSheet());
    btnUnitExport->move(110, 86);
    btnUnitExport->adjustSize();
    // right() is the last pixel inside a widget, so adding 9 leaves a gap of 8: a button from x
    // 110 with width 90 ends at 199, and the next one starts at 208.
    btnLoadReport->move(btnUnitExport->geometry().right() + 9, 86);
    btnShowPartial = new QPushButton(u"查看本次未完成的结果"_s, Panel1);
    btnShowPartial->setObjectName(u"btnShowPartial"_s);
    btnShowPartial->setToolTip(u"显示本次校核停止前查出的问题（校核未完成）"_s);
    btnShowPartial->setStyleSheet(btnLoadReport->styleSheet());
    btnShowPartial->adjustSize();
    btnShowPartial->hide();

    Panel2 = new QWidget(this);
    Panel2->setObjectName(u"Panel2"_s);
    auto *p2 = new QVBoxLayout(Panel2);
    p2->setContentsMargins(0, 0, 0, 0);
    p2->setSpacing(0);
    Cell1 = new TCell(Panel2);
    Cell1->setObjectName(u"Cell1"_s);
    RegisterBar = new TRegisterBar(*Cell1, Panel2);
    p2->addWidget(RegisterBar);
    auto *split = new QSplitter(Qt::Vertical, Panel2);
    split->setObjectName(u"RegisterSplit"_s);
    split->addWidget(Cell1);
    SummaryPane = new TSummaryPane(*RegisterBar, split);
    split->addWidget(SummaryPane);
    split->setStretchFactor(0, 1);
    split->setCollapsible(0, false);
    p2->addWidget(split);
    connect(SummaryPane, &TSummaryPane::placementRequested, this, [this](bool beside) {
        placeSummary(beside);
        userSettings().setValue(u"Register/summaryBeside"_s, beside);
    });
    Cell1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Cell1, &QWidget::customContextMenuRequested, this, &TFmCheckEdit::registerMenu);
    // The sheet's column number is the RegisterColumn value plus one, here and in the
    // cellActivated handler below. canEditReply is asked per cell, so single rows can refuse a
    // reply.
    Cell1->setEditableColumn(int(RegisterColumn::Reply) + 1,
                             [this](const QPoint &c) { return canEditReply(c); });
    connect(Cell1, &TCell::cellEdited, this, &TFmCheckEdit::replyEdited);
    // The columns as the user left them, per user.
    connect(Cell1, &TCell::columnsChanged, this,
            [this] { userSettings().setValue(u"Register/columns"_s, Cell1->columnState()); });
    // Enter or a double-click on a Finding opens its details; a double-click on 回复情况 is the reply's.
    connect(Cell1, &TCell::cellActivated, this, [this](const QPoint &cell, TCell::Activation how) {
        if (how == TCell::Activation::Key || cell.x() != int(RegisterColumn::Reply) + 1)
            showFindingDetails(cell.y());
    });
    layout->addWidget(Panel2, 1);
    lblScope = new TChoiceScopeLabel(this);
    layout->addWidget(lblScope);

    connect(imgCheckUnit, &TCommandImage::clicked, this, &TFmCheckEdit::imgCheckUnitClick);
    connect(imgJH, &TCommandImage::clicked, this, &TFmCheckEdit::imgJHClick);
    connect(imgExport, &TCommandImage::clicked, this, &TFmCheckEdit::imgExportClick);
    // Export and print depend on the register having rows, so the commands are worked out again
    // when the counts change.
    connect(RegisterBar, &TRegisterBar::countsChanged, this, &TFmCheckEdit::updateCommands);
    connect(imgPrint, &TCommandImage::clicked, this, &TFmCheckEdit::imgPrintClick);
    connect(Image4, &TCommandImage::clicked, this, &TFmCheckEdit::btnCloseClick);
    connect(btnShowPartial, &QPushButton::clicked, this,
            [this] { guarded([this] { btnShowPartialClick(); }); });
    connect(btnLoadReport, &QPushButton::clicked, this,
            [this] { guarded([this] { btnLoadReportClick(); }); });
    connect(btnUnitExport, &QPushButton::clicked, this,
            [this] { guarded([this] { btnUnitExportClick(); }); });

    buildShortcuts();
    placeBannerPictures();
    // Comes last because it reads the register's rows and sets the state of pictures and buttons
    // created above.
    updateCommands();
}

bool TFmCheckEdit::eventFilter(QObject *watched, QEvent *event)
{
    // The panel already has its new size when the resize event arrives, so its width can be used
    // at once. The event is not consumed and still reaches the panel.
    if (watched == Panel1 && event->type() == QEvent::Resize)
        placeBannerPictures();
    return QWidget::eventFilter(watched, event);
}

void TFmCheckEdit::placeBannerPictures()
{
    // Designed at a client width of 1032; the pictures keep their distance from the right
    // edge, the banner stays at the left and the strip fills what lies between.
    const int w = Panel1->width();
    const int h = Panel1->height();
    img2->setGeometry(0, h - 9, w, 9);
    Image1->setGeometry(0, 0, 1024, h - 9);
    img1->setGeometry(1024, 0, qMax(0, w - 1024), h - 9);
    const int lefts[] = {506, 612, 717, 823, 929};
    TCommandImage *pictures[] = {imgCheckUnit, imgJH, imgExport, imgPrint, Image4};
    for (int i = 0; i < 5; ++i) {
        // At a width of 1920 the first picture goes to 1920 - (1032 - 506) = 1394 and the last to
        // 1817, ending 15 pixels from the right edge; the strip then covers 896 pixels from 1024
        // on. Below a width of 1024 the strip has width 0.
        pictures[i]->setGeometry(w - (1032 - lefts[i]), 24, 88, 88);
        pictures[i]->raise();
    }
}

// A check builds its prompt relay from the prompter present when it starts, so replace the
// prompter only while no check is running.
void TFmCheckEdit::setPrompter(std::unique_ptr<Prompter> prompter)
{
    m_prompter = std::move(prompter);
}

// Counts for gauges created from now on. FormCreate already asks for one, so a replacement meant
// to cover the start has to be set before it.
void TFmCheckEdit::setProgressFactory(std::unique_ptr<ProgressFactory> factory)
{
    m_progress = std::move(factory);
}

void TFmCheckEdit::setCommands(TFmCheckEditCommands commands)
{
    m_commands = std::move(commands);
}

void TFmCheckEdit::setUserSettings(std::unique_ptr<QSettings> settings)
{
    m_userSettings = std::move(settings);
}

// Opened on first use, so settings given through setUserSettings before that keep the user's real
// ones from being opened. NativeFormat means the registry on Windows and a configuration file on
// Linux.
QSettings &TFmCheckEdit::userSettings()
{
    if (!m_userSettings)
        m_userSettings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                     u"reportcheck"_s, u"reportcheck"_s);
    return *m_userSettings;
}

// Opens the window's own connection. An exception from reading the engine or opening the database
// is not passed on: it becomes DatabaseReady false plus a text in m_startupFailure, and RunProgram
// decides from those whether to go on.
void TFmCheckEdit::FormCreate()
{
    const DatabaseSettings settings = ReadDatabaseSettings(m_programDirectory);
    std::unique_ptr<ProgressSink> bar = m_progress->create();
    bar->setText(u"程序正在启动..."_s);
    bar->setRange(0, 150);
    bar->processEvents();
    bar->advance(5);
    bar->setPosition(145);
    bar->processEvents();
    try {
        m_checkEngine = ReadCheckEngine(m_programDirectory);
        conMain.open(settings, m_programDirectory);
        // Kept only after the connection has opened with them; checks and the restoring of the
        // last register open connections of their own from this copy.
        m_settings = settings;
        DatabaseReady = true;
        m_startupFailure.clear();
        bar->setPosition(148);
        bar->processEvents();
        // The full gauge stays up a moment; the event loop keeps running meanwhile.
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    } catch (...) {
        // The program entry shows the one start-up message; the reason goes to the log.
        DatabaseReady = false;
        m_startupFailure = ErrorMessage(std::current_exception());
    }
}

void TFmCheckEdit::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again, for example after the window was hidden. A second FormShow would
    // empty the chosen units and load the last check over the current register. The flag is set
    // before the call, so events handled during FormShow cannot start it again either.
    if (!m_shown) {
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

void TFmCheckEdit::FormShow()
{
    // Both lists must exist before restoreLastRegister, whose completion writes through these
    // pointers without testing them.
    SelectedOrgCodes = std::make_unique<QStringList>();
    SelectedOrgNames = std::make_unique<QStringList>();
    SetupResultsSheet(Cell1->model());
    Cell1->restoreColumnState(userSettings().value(u"Register/columns"_s).toMap());
    placeSummary(userSettings().value(u"Register/summaryBeside"_s, false).toBool());
    restoreLastRegister();
}

// Puts the summary pane beside or below the register and shares out the room anew, so a splitter
// position the user dragged is replaced.
void TFmCheckEdit::placeSummary(bool beside)
{
    auto *split = Panel2->findChild<QSplitter *>(u"RegisterSplit"_s);
    if (!split)
        return;
    split->setOrientation(beside ? Qt::Horizontal : Qt::Vertical);
    SummaryPane->setBeside(beside);
    // The register keeps most of the room; the pane what its charts need.
    const int room = beside ? split->width() : split->height();
    // Beside, a width of 1600 gives the pane 480 and the register 1120; at 900 three tenths would
    // be 270, so the minimum of 320 applies and 580 remain. Below, a height of 400 gives just the
    // minimum of 160 raised to 200. The max with 0 in setSizes covers a splitter smaller than the
    // pane.
    const int pane = beside ? std::max(320, room * 3 / 10) : std::max(200, room * 2 / 5);
    split->setSizes({std::max(0, room - pane), pane});
}

// Lets the window close only when no background work is left. With work running the event is
// refused, the work is asked to stop, and a quit flag makes taskFinished or checkFinished close
// the window once the thread has ended.
void TFmCheckEdit::closeEvent(QCloseEvent *event)
{
    // A reply still being typed is kept.
    Cell1->finishEdit(true);
    if (m_task) {
        // An export stops without leaving its file; the program ends once it has.
        event->ignore();
        m_quitAfterTask = true;
        cancelTask();
        return;
    }
    if (m_worker) {
        // The check has its own connection and thread: it is stopped, not abandoned.
        event->ignore();
        // The user has already agreed and the check is stopping; another click on close must not
        // ask again.
        if (m_quitAfterCheck)
            return;
        // askYesNo keeps handling events, so checkFinished can run while the question is open.
        // m_asking tells it to withdraw the question, and m_worker has to be tested again
        // afterwards.
        m_asking = true;
        const bool yes = m_prompter->askYesNo(u"校核正在进行，确定要停止校核并退出吗？"_s, u"提示"_s);
        m_asking = false;
        if (!yes)
            return;
        if (!m_worker) // it ended while the question was open
            return close_();
        m_quitAfterCheck = true;
        m_promptRelay->abandon();
        m_worker->requestCancel();
        return;
    }
    event->accept();
    QWidget::closeEvent(event);
    // Closing the main window ends the program, whatever other window is still open.
    QCoreApplication::exit(0);
}

// Closes on a later turn of the event loop, so the handler that asks for it, closeEvent among
// them, has returned before the next close event arrives.
void TFmCheckEdit::close_()
{
    QTimer::singleShot(0, this, &QWidget::close);
}

// Runs a command and turns an exception into the error box. Qt does not support exceptions leaving
// a slot or event handler through its event loop, so commands started from signals go through
// here.
void TFmCheckEdit::guarded(const std::function<void()> &command)
{
    try {
        command();
    } catch (...) {
        m_prompter->showError(ErrorMessage(std::current_exception()));
    }
}

void TFmCheckEdit::showFindingDetails(int sheetRow)
{
    const FindingRecord *record = RegisterBar->recordAtRow(sheetRow);
    // A Finding restored from the history without a matching row in the work tables has an empty
    // id, so there is nothing its details could be read from.
    if (!record || record->id.isEmpty())
        return;
    if (m_worker) // it is rebuilding the work tables the details are read from
        return m_prompter->showPrompt(u"校核正在进行，请在校核结束后再查看问题详情。"_s);
    if (m_task)
        return m_prompter->showPrompt(u"%1正在进行，请在%1结束后再查看问题详情。"_s.arg(m_taskWhat));
    // ExplainFinding is evaluated before the dialog is constructed, so a failed read shows the
    // error box and no empty window. show() does not block; several details can be open side by
    // side.
    guarded([&] { (new TFindingDialog(ExplainFinding(conMain, record->id), this))->show(); });
}

void TFmCheckEdit::registerMenu(const QPoint &pos)
{
    const QPoint cell = Cell1->cellAt(pos);
    QMenu menu(this);
    if (cell.y() == Cell1->headingRow() && cell.y() >= 1) {
        // On the headings: which columns the window shows.
        Cell1->addColumnActions(menu);
        menu.exec(Cell1->viewport()->mapToGlobal(pos));
        return;
    }
    // Enter on a Finding opens its details too (TCell's cellActivated).
    QAction *details = menu.addAction(u"问题详情\tEnter"_s);
    details->setObjectName(u"actDetails"_s);
    details->setEnabled(!m_task && RegisterBar->recordAtRow(cell.y()) &&
                        !RegisterBar->recordAtRow(cell.y())->id.isEmpty());
    menu.addSeparator();
    QAction *sub = menu.addAction(u"本单位及下级"_s);
    sub->setEnabled(!m_task && RegisterBar->recordAtRow(cell.y()) &&
                    !RegisterBar->recordAtRow(cell.y())->orgCode.isEmpty());
    menu.addSeparator();
    QAction *copy = menu.addAction(u"复制"_s);
    copy->setShortcut(QKeySequence::Copy);
    QAction *all = menu.addAction(u"全选"_s);
    all->setShortcut(QKeySequence::SelectAll);
    menu.addSeparator();
    QAction *replies = menu.addAction(u"导入回复…"_s);
    replies->setEnabled(registerFree());
    QAction *byUnit = menu.addAction(u"按单位导出…"_s);
    // Takes over the button's state, so the menu follows the rule updateCommands set for it.
    byUnit->setEnabled(btnUnitExport->isEnabled());
    menu.addSeparator();
    Cell1->addColumnActions(*menu.addMenu(u"显示的列"_s));
    QAction *chosen = menu.exec(Cell1->viewport()->mapToGlobal(pos));
    // exec returns null when the menu is dismissed, and then no branch matches. Events are handled
    // while the menu is open, so the enabled states above may be out of date by now;
    // showFindingDetails and btnUnitExportClick test for running work again.
    if (chosen == details)
        showFindingDetails(cell.y());
    else if (chosen == sub)
        RegisterBar->filterSubtreeOfRow(cell.y());
    else if (chosen == copy)
        QApplication::clipboard()->setText(Cell1->selectionText());
    else if (chosen == all)
        Cell1->selectAll();
    else if (chosen == replies)
        guarded([this] { importRepliesClick(); });
    else if (chosen == byUnit)
        guarded([this] { btnUnitExportClick(); });
}

void TFmCheckEdit::imgCheckUnitClick()
{
    guarded([this] { btnCheckUnitClick(); });
}

void TFmCheckEdit::imgJHClick()
{
    // Checked here as well as in the picture, so a call that does not come from a mouse click or
    // key on it is turned away too.
    if (!imgJH->isEnabled() || !registerFree())
        return;
    guarded([this] { btnCheckClick(); });
}

void TFmCheckEdit::imgExportClick()
{
    if (!imgExport->isEnabled())
        return;
    guarded([this] { btnExportClick(); });
}

void TFmCheckEdit::imgPrintClick()
{
    if (!imgPrint->isEnabled())
        return;
    guarded([this] { btnPrintClick(); });
}

void TFmCheckEdit::btnCloseClick()
{
    close();
}

void TFmCheckEdit::btnCheckUnitClick()
{
    if (m_commands.chooseOrganizations)
        m_commands.chooseOrganizations(*this);
    // The label is refreshed whatever the command did. The list does not exist before FormShow,
    // hence the test.
    if (SelectedOrgNames)
        lblScope->setChoice(*SelectedOrgNames);
}

// Starts a check on the chosen units and returns at once; the result arrives in checkFinished.
// Notices and a set-aside register of the previous check are dropped first, because they would no
// longer belong to the latest check.
void TFmCheckEdit::btnCheckClick()
{
    if (!m_commands.check || !registerFree())
        return;
    // A reply being typed is kept before the register is rebuilt.
    Cell1->finishEdit(true);
    m_loadReport = {};
    btnLoadReport->hide();
    m_partial.reset();
    btnShowPartial->hide();
    // The choice is copied: a choice made later counts for the next check.
    const QStringList codes = SelectedOrgCodes ? *SelectedOrgCodes : QStringList();
    m_checkScope = codes;
    m_checkProgress = m_progress->create();
    // windowOf gives null when the gauge is not a TFmProgressBar window; such a check runs without
    // a cancel button.
    if (TFmProgressBar *window = TFmProgressBarFactory::windowOf(m_checkProgress.get()))
        window->setCancellable([this] { cancelCheck(); });
    // The worker is given references to both relays, and the progress relay one to the gauge. They
    // are therefore made before the worker, and checkFinished releases them after it.
    m_progressRelay = std::make_unique<TCheckProgressRelay>(*m_checkProgress);
    m_promptRelay = std::make_unique<TCheckPromptRelay>(*m_prompter);
    // The check path (statistics.ini's [Check] Engine) is the session's, set in its thread.
    TCheckWorker::Run run = [check = m_commands.check, engine = m_checkEngine](CheckSession &session) {
        session.setEngine(engine);
        return check(session);
    };
    m_worker = std::make_unique<TCheckWorker>(m_settings, m_programDirectory, codes, std::move(run),
                                              *m_progressRelay, *m_promptRelay);
    m_worker->recordHistory(HistoryFilePath(m_programDirectory),
                            {HistoryDatabaseName(m_settings, m_programDirectory),
                             codes,
                             m_checkEngine == CheckEngine::Sql ? u"sql"_s : u"memory"_s,
                             {}});
    // Queued, so checkFinished runs in the window's thread and outside the worker's own emit,
    // which lets it destroy the worker.
    connect(m_worker.get(), &TCheckWorker::finished, this, &TFmCheckEdit::checkFinished,
            Qt::QueuedConnection);
    setCheckRunning(true);
    m_worker->start();
}

// Only asks the check to stop. m_worker stays set, and the commands stay greyed, until
// checkFinished has run.
void TFmCheckEdit::cancelCheck()
{
    if (!m_worker)
        return;
    // What the stopping check still has to say (an interrupted statement) is not said: the
    // one message after it is that it was cancelled.
    if (m_promptRelay)
        m_promptRelay->abandon();
    m_worker->requestCancel();
}

bool TFmCheckEdit::checkRunning() const
{
    return bool(m_worker);
}

bool TFmCheckEdit::taskRunning() const
{
    return bool(m_task);
}

// True when neither a check nor a task exists. Everything that replaces the register or starts
// background work relies on this test to keep the two apart.
bool TFmCheckEdit::registerFree() const
{
    return !m_worker && !m_task;
}

// Starts work on a thread of its own and returns; done runs later, from taskFinished. A caller
// that comes while other work is running gets an AppError, which guarded shows as a message.
void TFmCheckEdit::startTask(const QString &what, BackgroundWork::Work work, BackgroundWork::Done done)
{
    if (!registerFree())
        throw AppError(u"另一项工作正在进行，请在它结束后再试。"_s);
    // A reply still being typed is kept first, while the register may still change.
    Cell1->finishEdit(true);
    m_taskWhat = what;
    m_taskDone = std::move(done);
    m_taskProgress = m_progress->create();
    m_taskProgress->setText(u"正在%1…"_s.arg(what));
    if (TFmProgressBar *window = TFmProgressBarFactory::windowOf(m_taskProgress.get())) {
        window->setCancellable([this] { cancelTask(); });
        window->LabCount->hide(); // a check's count of Findings; this work finds none
    }
    m_task = std::make_unique<TWindowTask>(std::move(work), *m_taskProgress);
    connect(m_task.get(), &TWindowTask::finished, this, &TFmCheckEdit::taskFinished, Qt::QueuedConnection);
    // The register stays as the work reads it: no filter, sort or reply until it ends.
    RegisterBar->setLocked(true);
    // Has to follow the creation of m_task, from which updateCommands learns that work is running
    // and takes its name from m_taskWhat.
    updateCommands();
    m_task->start();
}

void TFmCheckEdit::cancelTask()
{
    if (m_task)
        m_task->requestCancel();
}

void TFmCheckEdit::taskFinished()
{
    // Its thread has ended; the task (and its relay) goes before the window it reported to.
    std::unique_ptr<TWindowTask> task = std::move(m_task);
    const std::exception_ptr error = task->error;
    task.reset();
    // Emptied before the call, because a done that starts another task stores a new function in
    // m_taskDone.
    const BackgroundWork::Done done = std::exchange(m_taskDone, {});
    m_taskProgress.reset();
    RegisterBar->setLocked(false);
    updateCommands();
    // When the window is about to close, neither done nor taskEnded follows.
    if (m_quitAfterTask)
        return close_();
    // done gets the work's exception, or null if there was none, and decides what to show. What
    // done itself throws ends in guarded's error box.
    if (done)
        guarded([&] { done(error); });
    Q_EMIT taskEnded();
}

void TFmCheckEdit::setCheckRunning(bool running)
{
    // updateCommands goes by this flag and not by m_worker: in checkFinished the worker is moved
    // out first, yet the commands must stay greyed while the register is being exchanged.
    m_checkRunning = running;
    updateCommands();
}

// Sets the enabled state and tooltip of each command from three cases, tested in this order: work
// running, register empty, ready. During a check the tip of imgJH reads 校核正在进行，请在校核结束后再开始新的校核。,
// while during a task the short command name ends the sentence.
void TFmCheckEdit::updateCommands()
{
    const QString work = m_task ? m_taskWhat : u"校核"_s;
    const QString busy = u"%1正在进行，请在%1结束后再"_s.arg(work);
    const bool running = m_checkRunning || m_task;
    // An empty register has nothing to export or print: the commands say so instead of
    // writing a form without rows.
    const bool empty = RegisterBar->rows().records().empty();
    const struct
    {
        TCommandImage *picture;
        QString command, action;
        // The action whose shortcut the tip names; null where the table has none.
        QAction *key;
        bool needsRows;
    } commands[] = {{imgCheckUnit, u"选择单位"_s, u"选择单位"_s, nullptr, false},
                    {imgJH, u"校核"_s, u"开始新的校核"_s, actCheck, false},
                    {imgExport, u"导出Excel"_s, u"导出：现在导出的不是完整的登记表"_s, actExport, true},
                    {imgPrint, u"打印"_s, u"打印：现在打印的不是完整的登记表"_s, actPrint, true}};
    for (const auto &c : commands) {
        const bool idle = !(c.needsRows && empty);
        c.picture->setEnabled(!running && idle);
        c.picture->setToolTip(running ? busy + (m_task ? c.command : c.action) + u'。'
                              : idle  ? commandTip(c.command, c.key)
                                      : c.command + u"：登记表中还没有问题，请先校核"_s);
    }
    btnUnitExport->setEnabled(!running && !empty);
    btnUnitExport->setToolTip(running ? busy + u"按单位导出。"_s
                              : empty ? u"按单位导出：登记表中还没有问题，请先校核"_s
                                      : u"为每个单位写一个只含其本级及下级问题的登记表"_s);
}

// What is needed to show an incomplete register after its worker is gone: the filled sheet, the
// rows over it, and the units and scope for the summary.
struct TFmCheckEdit::PartialRegister
{
    std::unique_ptr<SheetModel> sheet;
    RegisterRows rows;
    std::shared_ptr<const OrgHierarchy> organizations;
    QStringList scope;
    bool cancelled = false;
};

namespace {

QString incompleteLine(bool cancelled)
{
    return cancelled ? u"校核已取消：登记表中只列出了取消前查出的问题"_s
                     : u"校核未完成：登记表中只列出了校核停止前查出的问题"_s;
}

} // namespace

// Makes the worker's register the one shown. The bar is cleared before the sheet is exchanged and
// gets the matching rows afterwards, so it does not hold rows of one check over the sheet of
// another. The rows are moved out of the worker.
void TFmCheckEdit::showCheckRegister(TCheckWorker &worker, bool complete)
{
    const CheckResult &result = worker.result;
    m_registerScope = result.scope;
    RegisterBar->clear();
    Cell1->model().swapContent(*worker.sheet);
    // 0 stands for a register without a stored check behind it, as for an incomplete one.
    m_lastCheckId = complete ? result.checkId() : 0;
    m_registerComplete = complete;
    // The filter bar and the summary take the rows over the same records the sheet was
    // filled from; the sheet stays as it is.
    if (!result.readError.isEmpty())
        qWarning().noquote() << u"登记表筛选数据读取失败："_s + result.readError;
    SummaryPane->setOrganizations(result.organizations, m_registerScope);
    RegisterBar->setRows(std::move(worker.rows), false);
    if (!complete) {
        RegisterBar->setTitleNote(kIncompleteNote);
        RegisterBar->setHistoryNote(incompleteLine(result.outcome.cancelled), QString());
        return;
    }
    // The register stands whatever became of the history; the bar says what did.
    if (!result.historyError.isEmpty()) {
        qWarning().noquote() << u"校核历史未能记录："_s + result.historyError;
        RegisterBar->setHistoryNote(u"校核历史未能记录"_s, result.historyError);
    } else if (result.comparison) {
        RegisterBar->setHistoryNote(ComparisonLine(*result.comparison), QString());
    }
}

// Ends a check in a fixed order: take the worker, settle which register is shown, release worker
// and relays, free the commands, then speak to the user. The messages come last because their
// boxes handle events, and by then the window has to be in its final state.
void TFmCheckEdit::checkFinished()
{
    // Everything of the check goes; its thread has ended.
    std::unique_ptr<TCheckWorker> worker = std::move(m_worker);
    // Copied, like declinedWait, because both are still needed after the worker is gone.
    const CheckOutcome outcome = worker->result.outcome;
    const bool complete = outcome.completed && !outcome.cancelled;
    const bool declinedWait = worker->declinedWait; // the question said who holds the database
    // The question of closing has lost its reason.
    if (m_asking)
        m_prompter->withdrawQuestion();
    QString kept; // why the register shown stays
    // A check that prepared its rules refilled its register: it replaces the one shown, unless
    // it did not complete and a complete one is shown; that one stays, the new one at hand.
    if (worker->result.hasRegister() && worker->sheet) {
        // A complete check replaces the register in every case, an incomplete one only if the
        // register shown is not complete either. So after a complete check, a cancelled one is put
        // into m_partial and offered through btnShowPartial.
        if (complete || !m_registerComplete) {
            showCheckRegister(*worker, complete);
        } else {
            m_partial = std::make_unique<PartialRegister>();
            m_partial->sheet = std::move(worker->sheet);
            m_partial->rows = std::move(worker->rows);
            m_partial->organizations = worker->result.organizations;
            m_partial->scope = worker->result.scope;
            m_partial->cancelled = outcome.cancelled;
            kept = outcome.cancelled ? u"校核已取消，仍显示上次的登记表"_s
                                     : u"校核未能全部完成，仍显示上次的登记表"_s;
            RegisterBar->setHistoryNote(kept, QString());
            btnShowPartial->move(btnLoadReport->geometry().right() + 9, 86);
            btnShowPartial->show();
            btnShowPartial->raise();
        }
    }
    // The worker goes first, since it refers to the relays, and the progress relay goes before the
    // gauge it writes to.
    worker.reset();
    m_progressRelay.reset();
    m_checkProgress.reset();
    m_promptRelay.reset();
    setCheckRunning(false);
    if (m_quitAfterCheck)
        return close_();
    // One message at most: the cancellation, or the failures of a check that never got its rules
    // prepared. A user who declined to wait for the database gets no further error box.
    if (outcome.cancelled)
        m_prompter->showPrompt(
            kept.isEmpty() ? u"校核已取消，登记表中只列出了取消前查出的问题。"_s : kept + u'。', u"提示"_s);
    else if (!outcome.prepared && !outcome.failures.isEmpty() && !declinedWait)
        // The run reports its own problems; an error that stopped preparation is the default
        // error report's.
        m_prompter->showError(outcome.failures.join(u'\n'));
    // What was left out or warned is told once after the check and stays at hand.
    m_loadReport = outcome.loadReport;
    // Opens the notices once now; the button brings the same text back until the next check
    // starts.
    if (m_loadReport.hasNotices() && !outcome.cancelled) {
        btnLoadReport->show();
        btnLoadReport->raise();
        btnLoadReportClick();
    }
    Q_EMIT checkEnded();
}

// Exchanges the complete register for the one set aside. There is no way back from here: the
// partial register is used up, and with m_registerComplete false the next check that refills its
// register replaces this one, complete or not.
void TFmCheckEdit::btnShowPartialClick()
{
    if (!m_partial || !registerFree())
        return;
    std::unique_ptr<PartialRegister> partial = std::move(m_partial);
    btnShowPartial->hide();
    m_registerScope = partial->scope;
    RegisterBar->clear();
    Cell1->model().swapContent(*partial->sheet);
    m_lastCheckId = 0;
    m_registerComplete = false;
    SummaryPane->setOrganizations(partial->organizations, m_registerScope);
    RegisterBar->setRows(std::move(partial->rows), false);
    RegisterBar->setTitleNote(kIncompleteNote);
    RegisterBar->setHistoryNote(incompleteLine(partial->cancelled), QString());
}

namespace {

// The last check as it comes back at start, read and laid out on a thread of its own.
struct LastRegister
{
    // Set near the end of the work, after everything else is filled. If the history has no check,
    // cannot be read or the work is cancelled early, it stays false and the window keeps its empty
    // register.
    bool found = false;
    qint64 id = 0;
    QStringList orgs, names;
    RegisterRows rows;
    std::shared_ptr<OrgHierarchy> organizations;
    std::unique_ptr<SheetModel> sheet;
    QString note;
};

} // namespace

// Shows the last stored check at start. The work fills a LastRegister on its own thread, and done
// moves the content into the window on the window's thread. Failures are logged without a box,
// since the program is usable without the old register.
void TFmCheckEdit::restoreLastRegister()
{
    // A first start has no history to read: no progress window for nothing.
    if (!conMain.isOpen() || !QFileInfo::exists(historyFile()))
        return;
    // Shared by work and done. Both are copyable functions, while LastRegister holds a unique_ptr
    // and cannot be copied into them.
    auto out = std::make_shared<LastRegister>();
    // A province's last check takes seconds to read and lay out: on a thread of its own, over a
    // connection and a history opened there, while the window shows and repaints.
    BackgroundWork::Work work = [out, historyPath = historyFile(),
                                 database = HistoryDatabaseName(m_settings, m_programDirectory),
                                 settings = m_settings, directory = m_programDirectory,
                                 home = thread()](ProgressSink &progress, const std::atomic_bool &cancel) {
        progress.setRange(0, 4);
        progress.setText(u"正在读取上次的校核结果…"_s);
        std::optional<StoredCheck> last;
        try {
            CheckHistory history(historyPath);
            last = history.lastCheck(database);
        } catch (...) {
            qWarning().noquote() << u"无法读取校核历史："_s + ErrorMessage(std::current_exception());
            return;
        }
        if (!last || cancel)
            return;
        progress.setPosition(1);
        TConnection connection;
        connection.open(settings, directory);
        // Stays empty if D01 cannot be read; the Findings then keep their unit codes but have no
        // names or parents.
        auto organizations = std::make_shared<OrgHierarchy>();
        try {
            *organizations = OrgHierarchy::read(connection);
        } catch (...) {
            qWarning().noquote() << u"无法读取单位表 D01："_s + ErrorMessage(std::current_exception());
        }
        // Builds a register record from a stored Finding. The id stays empty here, because it
        // belongs to the work tables and is filled in further down if a match is found.
        const auto recordOf = [&](const StoredFinding &s, const QString &status) {
            FindingRecord f;
            f.rptId = s.rptId;
            f.table = s.caption;
            f.description = s.description;
            f.category = s.category;
            f.reply = s.reply;
            f.orgCode = s.orgCode;
            f.source = s.source;
            f.ruleFile = s.ruleFile;
            f.ruleTemplate = s.ruleTemplate;
            f.checkId = s.checkId;
            f.formulaId = s.formulaId;
            f.builtinNumber = s.builtinNumber;
            f.left = s.left;
            f.right = s.right;
            f.numerator = s.numerator;
            f.denominator = s.denominator;
            f.status = status;
            if (!f.orgCode.isEmpty() && organizations->contains(f.orgCode)) {
                f.orgName = organizations->nameOf(f.orgCode);
                f.parentCode = organizations->parentOf(f.orgCode);
                f.parentName = organizations->nameOf(f.parentCode);
            }
            return f;
        };
        std::vector<FindingRecord> records;
        records.reserve(last->findings.size());
        for (const StoredFinding &s : last->findings)
            records.push_back(recordOf(s, last->firstCheck ? QString() : FindingStatusText(s.status)));
        // The register's order: table, category, description.
        std::stable_sort(records.begin(), records.end(), [](const FindingRecord &a, const FindingRecord &b) {
            if (a.rptId != b.rptId)
                return a.rptId < b.rptId;
            if (a.category != b.category)
                return a.category < b.category;
            return a.description < b.description;
        });
        // The work tables still hold this check's Findings unless a check stopped since: those
        // found there again take their rows, so that replies can be typed and details opened.
        try {
            FindingStore written;
            ReadFindingRecords(connection, written);
            // Several Findings can share one key, so ids are kept per key and erased as they are
            // handed out: with two ids under a key, two equal records get one each, and a third
            // keeps an empty id.
            QMultiHash<QString, QString> ids;
            // The separator U+001F keeps neighbouring fields apart; without it the codes 12 and 3
            // would give the same key as 1 and 23.
            const auto keyOf = [](const FindingRecord &f) -> QString {
                return f.orgCode + u'\x1f' + f.rptId + u'\x1f' + f.category + u'\x1f' + f.description;
            };
            for (const FindingRecord &f : written)
                ids.insert(keyOf(f), f.id);
            for (FindingRecord &r : records) {
                const auto it = ids.find(keyOf(r));
                if (it == ids.end())
                    continue;
                r.id = *it;
                ids.erase(it);
            }
        } catch (...) {
            qWarning().noquote() << u"无法读取上次校核的问题表："_s + ErrorMessage(std::current_exception());
        }
        connection.close();
        if (cancel)
            return;
        progress.setPosition(2);
        std::vector<FindingRecord> corrected;
        for (const StoredFinding &s : last->fixed)
            corrected.push_back(recordOf(s, FindingStatusText(FindingStatus::Fixed)));
        out->rows.setRecords(std::make_shared<FindingStore>(std::move(records)));
        out->rows.setOrganizations(organizations);
        out->rows.setCorrected(std::move(corrected));
        out->organizations = organizations;
        out->orgs = last->orgs;
        // A code without a known name stands in for the name, so orgs and names keep the same
        // length and order.
        for (const QString &code : last->orgs) {
            const QString name = organizations->nameOf(code);
            out->names.append(name.isEmpty() ? code : name);
        }
        progress.setPosition(3);
        progress.setText(u"正在填写登记表…"_s);
        // The sheet is built here, away from the one on screen, and exchanged in done, so the slow
        // filling does not hold up the window.
        out->sheet = std::make_unique<SheetModel>();
        SetupResultsSheet(*out->sheet);
        FillRegister(*out->sheet, out->rows.records(), nullptr, QString());
        // The sheet goes to the window's thread with its pending notifications.
        out->sheet->moveToThread(home);
        // No stored units means all of them; one unit is given by its name; three units whose
        // first is called A read A等 3 个单位.
        const QString scope = last->orgs.isEmpty() ? u"全部单位"_s
                              : last->orgs.size() == 1
                                  ? out->names.value(0)
                                  : u"%1等 %2 个单位"_s.arg(out->names.value(0)).arg(last->orgs.size());
        HistoryComparison counts;
        counts.firstCheck = last->firstCheck;
        counts.newCount = last->newCount;
        counts.openCount = last->openCount;
        counts.fixedCount = last->fixedCount;
        counts.notCheckedCount = last->notCheckedCount;
        out->note = u"上次校核：%1，范围：%2，%3 条问题；%4"_s.arg(
            QLocale::c().toString(last->finished.toLocalTime(), u"yyyy-MM-dd HH:mm"_s), scope,
            GroupedCount(qint64(last->findings.size())), ComparisonLine(counts));
        out->id = last->id;
        out->found = true;
        progress.setPosition(4);
    };
    BackgroundWork::Done done = [this, out](std::exception_ptr error) {
        if (error) {
            qWarning().noquote() << u"无法读取上次的校核结果："_s + ErrorMessage(error);
            return;
        }
        if (!out->found)
            return;
        // From here the window stands as it did after that check, with its units chosen again, so
        // 校核 repeats the same scope.
        m_registerScope = out->orgs;
        *SelectedOrgCodes = out->orgs;
        *SelectedOrgNames = out->names;
        lblScope->setChoice(*SelectedOrgNames);
        Cell1->model().swapContent(*out->sheet);
        SummaryPane->setOrganizations(out->organizations, m_registerScope);
        RegisterBar->setRows(std::move(out->rows), false);
        m_lastCheckId = out->id;
        // Counts as complete, so a later check that is cancelled is set aside instead of replacing
        // it.
        m_registerComplete = true;
        RegisterBar->setHistoryNote(out->note, u"点“校核”重新校核"_s);
    };
    m_background->run(u"读取上次的校核结果"_s, std::move(work), std::move(done));
}

void TFmCheckEdit::btnLoadReportClick()
{
    if (m_loadReport.hasNotices())
        m_prompter->showPrompt(m_loadReport.summary(), u"提示"_s, m_loadReport.details());
}

void TFmCheckEdit::btnExportClick()
{
    RegisterBar->flush();
    if (m_commands.exportRegister)
        m_commands.exportRegister(*this);
}

void TFmCheckEdit::btnUnitExportClick()
{
    // Both the button and the register's menu lead here, so running work is tested for in this one
    // place.
    if (!registerFree())
        return;
    if (m_commands.exportByUnit)
        m_commands.exportByUnit(*this);
}

void TFmCheckEdit::btnPrintClick()
{
    RegisterBar->flush();
    if (m_commands.printRegister)
        m_commands.printRegister(*this);
}

int RunProgram(const QString &programDirectory, const std::function<void(TFmCheckEdit &)> &beforeShow)
{
    SettingsLocation given;
    given.directory = programDirectory;
    given.source = SettingsLocation::Source::Given;
    // The one given folder is also the list of folders searched, so the advice after a failed
    // start can name it.
    given.searched = {programDirectory};
    return RunProgram(given, beforeShow);
}

// Returns 1 without showing the window when the database did not open, otherwise the status of the
// event loop, which is 0 after an ordinary close.
int RunProgram(const SettingsLocation &location, const std::function<void(TFmCheckEdit &)> &beforeShow)
{
    TFmCheckEdit window(location.directory);
    window.FormCreate();
    if (!window.DatabaseReady) {
        qWarning().noquote() << u"由于数据库未启动，程序无法使用！原因："_s + window.startupFailure();
        ShowStartupFailure(StartupFailureAdvice(location), window.startupFailure());
        return 1;
    }
    // Runs after the database has opened but before the first show, so what it replaces in the
    // window, such as the prompter or the gauges, is in place when FormShow starts the first
    // background work.
    if (beforeShow)
        beforeShow(window);
    // The window fills the screen's work area.
    if (QScreen *s = window.screen())
        window.setGeometry(s->availableGeometry());
    window.showMaximized();
    return QApplication::exec();
}
