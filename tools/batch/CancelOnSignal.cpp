#include "CancelOnSignal.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

std::atomic_bool g_signalled{false};
int g_pipe[2] = {-1, -1};
struct sigaction g_previousInt, g_previousTerm;

// Only what is safe in a signal handler: an atomic flag, write(2) and _exit(2).
extern "C" void onSignal(int)
{
    if (g_signalled.exchange(true))
        _exit(130);
    const char c = 's';
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &c, 1);
}

} // namespace

CancelOnSignal::CancelOnSignal()
{
    g_signalled = false;
    if (pipe2(g_pipe, O_CLOEXEC) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &g_previousInt);
    sigaction(SIGTERM, &sa, &g_previousTerm);
    m_watcher = std::thread([this] { watch(); });
}

CancelOnSignal::~CancelOnSignal()
{
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
    const char quit = 'q';
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &quit, 1);
    m_watcher.join();
    close(g_pipe[0]);
    close(g_pipe[1]);
}

void CancelOnSignal::setCancel(std::function<void()> cancel)
{
    std::lock_guard lock(m_mutex);
    m_cancel = std::move(cancel);
    if (m_cancel && g_signalled)
        m_cancel();
}

bool CancelOnSignal::signalled() const
{
    return g_signalled;
}

void CancelOnSignal::watch()
{
    for (;;) {
        pollfd p{g_pipe[0], POLLIN, 0};
        // Once signalled, the cancel is repeated until the check has stopped.
        const int ready = poll(&p, 1, g_signalled ? 200 : -1);
        if (ready > 0) {
            char c = 0;
            if (read(g_pipe[0], &c, 1) == 1 && c == 'q')
                return;
        }
        if (g_signalled) {
            std::lock_guard lock(m_mutex);
            if (m_cancel)
                m_cancel();
        }
    }
}
