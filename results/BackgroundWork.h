#pragma once

#include "Progress.h"

#include <QString>
#include <atomic>
#include <exception>
#include <functional>

// Where a command's long part runs. The window runs it on a thread of its own behind a
// progress window with 取消, keeping the register still meanwhile (its commands off), so that the
// window repaints and takes input; without a window (the batch tool, tests of a command alone) it
// runs at once. The work must not touch widgets: it reads what the command gave it and reports
// through the sink; done runs afterwards on the thread that called run(), with the error the
// work raised (null when it succeeded).
class BackgroundWork
{
public:
    using Work = std::function<void(ProgressSink &progress, const std::atomic_bool &cancel)>;
    using Done = std::function<void(std::exception_ptr error)>;
    virtual ~BackgroundWork() = default;
    // what names the work for the clerk ("导出"): the window's commands say they wait for it.
    // Throws AppError when the work cannot be started (another is still running); done is then
    // not called.
    virtual void run(const QString &what, Work work, Done done) = 0;
};

// Runs the work here and now, reporting to a sink of progress (none when null); it is never
// cancelled.
class InlineWork : public BackgroundWork
{
public:
    explicit InlineWork(ProgressFactory *progress = nullptr) : m_progress(progress) {}
    void run(const QString &what, Work work, Done done) override;

private:
    ProgressFactory *m_progress;
};
