#pragma once

#include <signal.h>

#include <vector>

namespace corvane::server {

// Turns the given signals into a wake-up the main thread waits for, instead of their default
// action. A handler only writes one byte into a non-blocking self-pipe; nothing runs in it. Signals
// that arrive before wait() are kept, several counting as one. One watcher per process; it is
// normally kept until exit, and destroying it restores the previous handlers.
class SignalWatcher {
public:
    // Throws EngineError (INTERNAL) when the pipe or a handler cannot be set up.
    explicit SignalWatcher(std::vector<int> signals);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Blocks until one of the signals has arrived since construction or the last wait (true), or
    // until `cancelDescriptor` (when not -1) becomes readable first (false). A cancel that is
    // already readable wins over a pending signal, which is then kept for the next wait.
    bool wait(int cancelDescriptor = -1);

private:
    void release() noexcept;

    std::vector<int> signals_;
    std::vector<struct sigaction> previous_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

} // namespace corvane::server
