/*
 * A watcher thread waits on the console interrupt and runs the stored cancel callback; one mutex
 * covers both the callback's replacement and its calls.
 */
#include "CancelOnSignal.h"

CancelOnSignal::CancelOnSignal() : m_watcher([this] { watch(); }) {}

CancelOnSignal::~CancelOnSignal()
{
    m_interrupt.quit();
    m_watcher.join();
}

void CancelOnSignal::setCancel(std::function<void()> cancel)
{
    // The callback runs under this lock, so it must not call setCancel() itself, and once
    // setCancel() returns the previous callback is no longer running.
    std::lock_guard lock(m_mutex);
    m_cancel = std::move(cancel);
    if (m_cancel && ConsoleInterrupt::interrupted())
        m_cancel();
}

bool CancelOnSignal::signalled() const
{
    return ConsoleInterrupt::interrupted();
}

void CancelOnSignal::watch()
{
    for (;;) {
        // Once signalled, the cancel is repeated until the check has stopped.
        if (m_interrupt.wait(ConsoleInterrupt::interrupted() ? 200 : -1) == ConsoleInterrupt::Wake::Quit)
            return;
        if (ConsoleInterrupt::interrupted()) {
            std::lock_guard lock(m_mutex);
            if (m_cancel)
                m_cancel();
        }
    }
}
