#pragma once

#include "SettingsLocation.h"

#include "BackgroundWork.h"

#include "CheckSession.h"
#include "Database.h"
#include "Progress.h"
#include "Prompt.h"
#include "Settings.h"

#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QPushButton;
class QSettings;
class TChoiceScopeLabel;
class TCell;
class TCheckProgressRelay;
class TCheckPromptRelay;
class TCheckWorker;
class TWindowTask;
class TFmCheckEdit;
class TRegisterBar;
class TSummaryPane;

// A picture of the banner that acts as a command: click (or Space/Return when it has the
// focus) emits clicked(). A disabled picture shows greyed and ignores clicks.
class TCommandImage : public QLabel
{
    Q_OBJECT
public:
    TCommandImage(const QString &name, const QString &command, QWidget *parent);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Drawn here rather than by QLabel: its disabled look tints the picture red on the red
    // banner; a grey, faded picture says "not now" plainly.
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    bool m_keyFocus = false; // the focus frame shows only when reached by keyboard
    bool m_pressed = false;
    bool m_hover = false;
};

// What the commands do, bound by DefaultCommands() to the chooser, the check session's run,
// export and print. Tests put recording stand-ins here.
struct TFmCheckEditCommands
{
    std::function<void(TFmCheckEdit &)> chooseOrganizations;
    std::function<CheckOutcome(CheckSession &)> check;
    std::function<void(TFmCheckEdit &)> exportRegister;
    std::function<void(TFmCheckEdit &)> exportByUnit; // 按单位导出
    std::function<void(TFmCheckEdit &)> printRegister;
};
TFmCheckEditCommands DefaultCommands();

// TFmCheckEdit: the program's only main window. It owns the connection, the register Cell1,
// the organization choice, the prompter and the progress windows' factory; each check is a
// CheckSession of its own (queries and statement lists included) in a worker thread with its
// own connection (TCheckWorker): this thread only paints and takes input, and progress,
// messages and the finished register reach it as queued calls. While a check runs, 校核,
// 选择单位, 导出Excel and 打印 are off; closing asks, then cancels the check and quits when it
// has stopped. Its handlers are thin delegates.
class TFmCheckEdit : public QWidget
{
    Q_OBJECT
public:
    explicit TFmCheckEdit(const QString &programDirectory, QWidget *parent = nullptr);
    ~TFmCheckEdit() override;

    // Start-up: reads statistics.ini and opens conMain behind the progress window. Sets
    // DatabaseReady; on failure startupFailure() holds the reason (the program entry shows the
    // start-up message and logs the reason, which never carries the password).
    void FormCreate();
    // First show: the organization choice's lists and the register's set-up.
    void FormShow();

    // Handlers, the names of the commands table.
    void imgCheckUnitClick();
    void imgJHClick();
    void imgExportClick();
    void imgPrintClick();
    void btnCloseClick();
    void btnCheckUnitClick();
    void btnCheckClick();
    void btnExportClick();
    // 按单位导出 (the small button under the banner's title and the register's context menu):
    // one workbook per unit of the rows shown.
    void btnUnitExportClick();
    void btnPrintClick();
    // The reply typed into a 回复情况 cell: kept in the check history, written into
    // CONTENTREVERT over conMain and shown at once (UCheckEditReplies.cpp).
    void replyEdited(const QPoint &cell, const QString &text);
    // 导入回复 of the register's context menu: registers edited elsewhere, their replies stored
    // and shown.
    void importRepliesClick();
    // The mark an export carries naming the check the register shows (CheckMark); empty when
    // that check is not in the history.
    QString checkMark() const;
    // Shows the last check's load report again (what was left out or warned); its button
    // stands in the banner from the end of such a check until the next check starts.
    void btnLoadReportClick();
    // 查看本次未完成的结果: the register of the check that was cancelled or failed, kept aside
    // while the last complete register stays shown.
    void btnShowPartialClick();
    // 问题详情 of the Finding in a sheet row (Enter or a double-click on it); nothing for the
    // title, heading and signature rows.
    void showFindingDetails(int sheetRow);

    // Seams: tests answer the prompts, record the progress windows, stand in for commands.
    void setPrompter(std::unique_ptr<Prompter> prompter);
    void setProgressFactory(std::unique_ptr<ProgressFactory> factory);
    void setCommands(TFmCheckEditCommands commands);
    // The user's own settings (the export's folder and type); tests give a file of their own.
    void setUserSettings(std::unique_ptr<QSettings> settings);
    QSettings &userSettings();
    Prompter &prompter() { return *m_prompter; }
    ProgressFactory &progressFactory() { return *m_progress; }
    const QString &programDirectory() const { return m_programDirectory; }
    // Whether a check runs in its worker thread; 取消 on its progress window asks it to stop.
    bool checkRunning() const;
    void cancelCheck();
    // Where the commands' long parts run (exports, reply imports): a thread of their own behind
    // a progress window with 取消; meanwhile the register stays as it is (its bar, its replies
    // and the commands are off) and the window repaints. One at a time, never beside a check.
    BackgroundWork &backgroundWork() { return *m_background; }
    // Whether such work runs; 取消 on its progress window asks it to stop.
    bool taskRunning() const;
    void cancelTask();

Q_SIGNALS:
    // A check ended and its outcome was shown (tests wait for it).
    void checkEnded();
    // Background work ended and what it did was told (tests wait for it).
    void taskEnded();

public:
    const QString &startupFailure() const { return m_startupFailure; }
    // The organizations the register's check covered (empty: all), for 按单位导出's levels.
    const QStringList &registerScope() const { return m_registerScope; }

    bool DatabaseReady = false;
    TConnection conMain;
    // Created by FormShow.
    std::unique_ptr<QStringList> SelectedOrgCodes;
    std::unique_ptr<QStringList> SelectedOrgNames;

    QWidget *Panel1 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *img1 = nullptr;
    QLabel *img2 = nullptr;
    TCommandImage *imgCheckUnit = nullptr;
    TCommandImage *imgJH = nullptr;
    TCommandImage *imgExport = nullptr;
    TCommandImage *imgPrint = nullptr;
    TCommandImage *Image4 = nullptr;
    // The commands' keys: F5 校核, Ctrl+E 导出Excel, Ctrl+P 打印, Ctrl+F to the search field.
    QAction *actCheck = nullptr;
    QAction *actExport = nullptr;
    QAction *actPrint = nullptr;
    QAction *actSearch = nullptr;
    QPushButton *btnLoadReport = nullptr;
    QPushButton *btnShowPartial = nullptr;
    QPushButton *btnUnitExport = nullptr;
    QWidget *Panel2 = nullptr;
    // Above the register: its filter, choices and the count of rows shown.
    TRegisterBar *RegisterBar = nullptr;
    TCell *Cell1 = nullptr;
    // Under the register, shown by the bar's 汇总: the rows shown counted.
    TSummaryPane *SummaryPane = nullptr;
    // Under the register: what the next check covers.
    TChoiceScopeLabel *lblScope = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Runs one command; an error that escapes it reaches the default error report and the
    // window stays usable.
    void guarded(const std::function<void()> &command);
    void buildUi();
    void buildShortcuts();
    // 汇总 beside the register (true) or under it, as the user last placed it.
    void placeSummary(bool beside);
    // "校核（F5）": a command's tooltip with its key.
    static QString commandTip(const QString &command, const QAction *action);
    void placeBannerPictures();
    void registerMenu(const QPoint &pos);
    // Whether a 回复情况 cell may be edited now (never during a check); remembers its Finding.
    bool canEditReply(const QPoint &cell);
    // The check history of the settings folder.
    QString historyFile() const;
    // During a check the commands that would read a half-written register or need the
    // database are off, and their tooltips say why.
    void setCheckRunning(bool running);
    // The commands' enabled state and tooltips: none during a check, export and print only
    // with rows to give.
    void updateCommands();
    void checkFinished();
    void startTask(const QString &what, BackgroundWork::Work work, BackgroundWork::Done done);
    void taskFinished();
    // Whether the register may change now: no check and no background work reads it.
    bool registerFree() const;
    // The worker's register becomes the one shown; one of a check that did not complete says so
    // in its title.
    void showCheckRegister(TCheckWorker &worker, bool complete);
    // At start: the last completed check of this database from the history, with its
    // statuses, replies and organization choice.
    void restoreLastRegister();
    void close_();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QString m_programDirectory;
    QString m_startupFailure;
    bool m_checkRunning = false;
    CheckEngine m_checkEngine = CheckEngine::Memory; // [Check] Engine of statistics.ini
    std::unique_ptr<Prompter> m_prompter;
    std::unique_ptr<ProgressFactory> m_progress;
    std::unique_ptr<QSettings> m_userSettings;
    TFmCheckEditCommands m_commands;
    RuleLoadReport m_loadReport; // of the last check
    DatabaseSettings m_settings;
    // The check in flight: its progress window, the relays that carry its progress and its
    // messages to this thread, and the worker. All null between checks.
    std::unique_ptr<ProgressSink> m_checkProgress;
    std::unique_ptr<TCheckProgressRelay> m_progressRelay;
    std::unique_ptr<TCheckPromptRelay> m_promptRelay;
    std::unique_ptr<TCheckWorker> m_worker;
    // The background work in flight, its progress window, what it is called and what follows it.
    std::unique_ptr<BackgroundWork> m_background;
    std::unique_ptr<ProgressSink> m_taskProgress;
    std::unique_ptr<TWindowTask> m_task;
    QString m_taskWhat;
    BackgroundWork::Done m_taskDone;
    bool m_quitAfterTask = false;
    QString m_replyId;        // the Finding whose reply is being edited
    qint64 m_lastCheckId = 0; // the history's row of the check shown, 0: none
    bool m_quitAfterCheck = false;
    bool m_asking = false;           // the question of closing during a check is open
    bool m_registerComplete = false; // the register shown is a complete check's
    // The register of a check that did not complete while a complete one stays shown.
    struct PartialRegister;
    std::unique_ptr<PartialRegister> m_partial;
    QStringList m_checkScope, m_registerScope; // of the check in flight, of the register shown
    bool m_shown = false;
};

// The program entry after the application object exists: creates the main window, runs
// FormCreate, and either shows the start-up message and returns 1, or runs the message loop.
// beforeShow runs once the database is open, before the window shows (the About box).
int RunProgram(const SettingsLocation &location, const std::function<void(TFmCheckEdit &)> &beforeShow = {});
// The same with the settings in programDirectory (a given folder).
int RunProgram(const QString &programDirectory, const std::function<void(TFmCheckEdit &)> &beforeShow = {});
