#pragma once

#include "ConsoleInterrupt.h"

#include <QString>
#include <functional>
#include <mutex>
#include <thread>

// Ctrl+C, SIGINT and SIGTERM (on Windows Ctrl+C and Ctrl+Break) stop the batch check as 取消
// stops the window's: the first one asks the check to stop (repeated every 200 ms, since a
// statement may start just after) and the tool still writes its outputs and exits 1; a second
// one ends the tool at once.
// One instance at a time; the handlers are the process's from construction to destruction.
class CancelOnSignal
{
public:
    CancelOnSignal();
    ~CancelOnSignal();
    CancelOnSignal(const CancelOnSignal &) = delete;
    CancelOnSignal &operator=(const CancelOnSignal &) = delete;

    // What a signal does from now on (called on the watcher thread); empty for nothing.
    // A signal that came before is acted on at once.
    void setCancel(std::function<void()> cancel);
    // Whether a signal came.
    bool signalled() const;

private:
    void watch();
    // Declared in this order: the handlers are in place before the watcher starts, and the
    // watcher has ended before they go.
    ConsoleInterrupt m_interrupt;
    std::mutex m_mutex;
    std::function<void()> m_cancel;
    std::thread m_watcher;
};
