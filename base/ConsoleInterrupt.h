#pragma once

// Ctrl+C from the console (and SIGTERM where there are signals) as something a thread can wait
// for: on POSIX a signal handler that writes to a pipe, on Windows a console control handler
// that sets an event. The first interrupt wakes wait(); a second one ends the process at once
// with exit code 130. One instance at a time: it holds the process's handlers from construction
// to destruction, then gives back the ones it found.
class ConsoleInterrupt
{
public:
    ConsoleInterrupt();
    ~ConsoleInterrupt();
    ConsoleInterrupt(const ConsoleInterrupt &) = delete;
    ConsoleInterrupt &operator=(const ConsoleInterrupt &) = delete;

    enum class Wake
    {
        Interrupt,
        Quit,
        Timeout
    };
    // Waits for an interrupt or quit(), at most timeoutMs (-1: no limit).
    Wake wait(int timeoutMs);
    // Ends a wait() from another thread, now or at its next call.
    void quit();
    // Whether an interrupt came since construction.
    static bool interrupted();
};
