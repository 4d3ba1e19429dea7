/*
 * Turns console interrupts into wake-ups for a waiting thread, once with Windows events and once
 * with a POSIX pipe. The constructor creates these before installing the handlers, which reach
 * them through globals because the system passes them no object. A handler sets the flag, then
 * signals; wait() consumes the signal, while the flag stays set until the next construction.
 */
#include "ConsoleInterrupt.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

std::atomic_bool g_interrupted{false};

#ifdef _WIN32

HANDLE g_interruptEvent = nullptr;
HANDLE g_quitEvent = nullptr;

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI onConsoleControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    // exchange() returns the old value: false on the first interrupt, which goes on to signal,
    // true on the second, which exits.
    if (g_interrupted.exchange(true))
        TerminateProcess(GetCurrentProcess(), 130); // as _exit: no clean-up that could hang
    SetEvent(g_interruptEvent);
    return TRUE;
}

#else

int g_pipe[2] = {-1, -1};
struct sigaction g_previousInt, g_previousTerm;

// Only what is safe in a signal handler: an atomic flag, write(2) and _exit(2).
extern "C" void onSignal(int)
{
    if (g_interrupted.exchange(true))
        _exit(130);
    const char c = 's';
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &c, 1);
}

#endif

} // namespace

#ifdef _WIN32

ConsoleInterrupt::ConsoleInterrupt()
{
    // Cleared before the handler is installed; a flag left by an earlier instance would make the
    // first Ctrl+C end the process.
    g_interrupted = false;
    g_interruptEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Manual reset: once quit() sets it, later waits return Quit too, whereas one wait uses up the
    // interrupt event.
    g_quitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

ConsoleInterrupt::~ConsoleInterrupt()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    CloseHandle(g_interruptEvent);
    CloseHandle(g_quitEvent);
    g_interruptEvent = g_quitEvent = nullptr;
}

ConsoleInterrupt::Wake ConsoleInterrupt::wait(int timeoutMs)
{
    // The lowest signalled index is reported, so Quit wins when both are set.
    const HANDLE events[] = {g_quitEvent, g_interruptEvent};
    switch (WaitForMultipleObjects(2, events, FALSE, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs))) {
    case WAIT_OBJECT_0:
        return Wake::Quit;
    case WAIT_OBJECT_0 + 1:
        return Wake::Interrupt;
    default:
        return Wake::Timeout;
    }
}

void ConsoleInterrupt::quit()
{
    SetEvent(g_quitEvent);
}

#else

ConsoleInterrupt::ConsoleInterrupt()
{
    g_interrupted = false;
    if (pipe2(g_pipe, O_CLOEXEC) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &g_previousInt);
    sigaction(SIGTERM, &sa, &g_previousTerm);
}

ConsoleInterrupt::~ConsoleInterrupt()
{
    // Handlers go back before the pipe closes, so a later signal does not write to a closed
    // descriptor.
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

ConsoleInterrupt::Wake ConsoleInterrupt::wait(int timeoutMs)
{
    pollfd p{g_pipe[0], POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return Wake::Timeout;
    char c = 0;
    // One byte per call, in order: 's' then 'q' gives Interrupt, then Quit on the next call.
    if (read(g_pipe[0], &c, 1) == 1 && c == 'q')
        return Wake::Quit;
    return Wake::Interrupt;
}

void ConsoleInterrupt::quit()
{
    const char quit = 'q';
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &quit, 1);
}

#endif

bool ConsoleInterrupt::interrupted()
{
    return g_interrupted;
}
