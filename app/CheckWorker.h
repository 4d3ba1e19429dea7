#pragma once

#include "BackgroundWork.h"
#include "CheckHistory.h"
#include "CheckResult.h"
#include "CheckSession.h"
#include "Progress.h"
#include "Prompt.h"
#include "RegisterRows.h"
#include "Settings.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;
class SheetModel;

// Carries a check's progress from its worker thread to one progress sink on the window's
// thread. Every call of the worker's sinks only stores the latest state; at most one delivery
// is queued at a time, so a million row steps cost the window a few repaints, not a million
// events. Lives on the window's thread; create() and the sinks it hands out may be used from
// any thread, and must not outlive the relay.
class TCheckProgressRelay : public QObject, public ProgressFactory
{
    Q_OBJECT
public:
    explicit TCheckProgressRelay(ProgressSink &target, QObject *parent = nullptr);
    ~TCheckProgressRelay() override;

    std::unique_ptr<ProgressSink> create() override;

    struct State
    {
        QString label;
        bool labelIsStage = false;
        bool labelChanged = false;
        int minimum = 0, maximum = 100, position = 0;
        bool gaugeChanged = false;
        qint64 findings = -1;
    };
    // Changes the state under the lock and queues a delivery when none is pending.
    void update(const std::function<void(State &)> &change);

private:
    void deliver();
    ProgressSink &m_target;
    std::mutex m_mutex;
    State m_state;
    bool m_queued = false;
};

// Answers a worker's messages on the window's thread: the worker waits until the box is
// closed, as a blocking queued call would, but gives up once abandon() is called (the window
// is going away and will not show it). Lives on the window's thread.
class TCheckPromptRelay : public QObject, public Prompter
{
    Q_OBJECT
public:
    explicit TCheckPromptRelay(Prompter &target, QObject *parent = nullptr);

    void showPrompt(const QString &text, const QString &title, const QString &detail) override;
    void showError(const QString &text) override;
    void showFileWritten(const QString &text, const QString &path) override;
    // No answer when abandoned.
    bool askYesNo(const QString &text, const QString &title) override;
    void abandon() { m_abandoned = true; }

private:
    void call(std::function<void(Prompter &)> show);
    Prompter &m_target;
    std::atomic_bool m_abandoned{false};
};

// One piece of a window command's long work (an export, a reply import, a long read) on a thread
// of its own, its progress carried by a relay as a check's is. Lives on the window's thread:
// start(), requestCancel() and error are used there, finished() is emitted there once the thread
// has ended. The sink must outlive the task.
class TWindowTask : public QObject
{
    Q_OBJECT
public:
    TWindowTask(BackgroundWork::Work work, ProgressSink &progress, QObject *parent = nullptr);
    // Asks a task still running to stop and waits for its thread.
    ~TWindowTask() override;

    void start();
    void requestCancel() { m_cancel = true; }
    bool cancelRequested() const { return m_cancel; }
    bool isRunning() const;
    // Valid after finished(): what the work raised, null when it succeeded.
    std::exception_ptr error;

Q_SIGNALS:
    void finished();

private:
    BackgroundWork::Work m_work;
    TCheckProgressRelay m_relay;
    std::atomic_bool m_cancel{false};
    QThread *m_thread = nullptr;
};

// One check on a thread of its own, over a connection it opens there from the window's
// settings (a Qt SQL connection belongs to the thread that opened it) and closes before the
// thread ends. After the check it makes the check's result there, as the batch tool does; the
// register is filled off-screen from it and handed over whole, so the window shows the
// previous one until the new one is complete.
//
// Lives on the window's thread: start(), requestCancel() and the results are used there;
// finished() is emitted there once the thread has ended. The progress factory and prompter
// are used from the worker thread and must outlive the worker.
class TCheckWorker : public QObject
{
    Q_OBJECT
public:
    using Run = std::function<CheckOutcome(CheckSession &)>;
    TCheckWorker(DatabaseSettings settings, QString programDirectory, QStringList orgCodes, Run run,
                 ProgressFactory &progress, Prompter &prompt, QObject *parent = nullptr);
    // Cancels a check still running and waits for its thread.
    ~TCheckWorker() override;

    // Records the check in this history file once it has completed, in the worker thread over
    // the check's own connection, so the window's thread never waits for it. Call before start().
    void recordHistory(QString file, CheckRun run);

    void start();
    // Stops the check at its next row or statement boundary, interrupting the statement
    // that runs; repeated until the thread ends, since a statement may start just after.
    void requestCancel();
    bool cancelRequested() const { return m_cancel; }
    bool isRunning() const;

    // Valid after finished(): the check's result (MakeCheckResult, in the worker thread over
    // the check's own connection, so that the window's thread never waits for the reading or
    // the history), and, when it has a register, that register's sheet filled off-screen and its
    // rows indexed for the filter bar (a province's records take a moment), so that the
    // window's thread only hands them over. A database that could not be opened gives a result
    // without register whose failures say so.
    CheckResult result;
    std::unique_ptr<SheetModel> sheet;
    RegisterRows rows;
    // The user was told that another check holds the database and chose not to wait.
    bool declinedWait = false;

Q_SIGNALS:
    void finished();

private:
    void work();
    void markCancelled(CheckOutcome &outcome) const;
    void interruptNow();

    DatabaseSettings m_settings;
    QString m_directory;
    QStringList m_orgCodes;
    Run m_run;
    QString m_historyFile;
    CheckRun m_historyRun;
    ProgressFactory &m_progress;
    Prompter &m_prompt;
    QThread *m_thread = nullptr;
    QTimer m_interrupting;
    std::atomic_bool m_cancel{false};
    std::mutex m_mutex; // guards the two pointers below, which live in the worker thread
    CheckSession *m_session = nullptr;
    TConnection *m_connection = nullptr;
};
