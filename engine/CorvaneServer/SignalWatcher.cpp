/*
 * Turns signals into a wake-up that ordinary code can wait for. The handler writes a byte to a
 * non-blocking pipe, found through a process-wide atomic, and wait() polls the other end beside
 * the caller's cancel descriptor. The constructor publishes the pipe before installing handlers,
 * so no signal finds it missing; release() restores the handlers before closing it.
 */
#include "CorvaneServer/SignalWatcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/Precondition.hpp"

namespace corvane::server {

namespace {

std::atomic<int> gWakeDescriptor{-1};

void onSignal(int) {
    const int saved = errno;
    const int fd = gWakeDescriptor.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a pending wake-up; the byte may be dropped.
        [[maybe_unused]] const auto n = ::write(fd, &byte, 1);
    }
    // write() may change errno, which the interrupted code might be about to read.
    errno = saved;
}

engine::EngineError setupError(const char* what) {
    return engine::EngineError::internalError(std::string("cannot watch signals: ") + what + ": " +
                                              std::strerror(errno));
}

} // namespace

SignalWatcher::SignalWatcher(std::vector<int> signals) : signals_(std::move(signals)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw setupError("pipe");
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    int expected = -1;
    // The exchange succeeds only from -1, so a second watcher cannot take over the first one's
    // pipe.
    engine::precondition(gWakeDescriptor.compare_exchange_strong(expected, writeEnd_),
                         "only one SignalWatcher may exist at a time");
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls elsewhere in the daemon resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : signals_) {
        struct sigaction old {};
        if (::sigaction(signal, &action, &old) != 0) {
            const auto error = setupError("sigaction");
            // The destructor does not run when a constructor throws. The error is built first,
            // while errno still belongs to sigaction.
            release();
            throw error;
        }
        previous_.push_back(old);
    }
}

SignalWatcher::~SignalWatcher() {
    release();
}

void SignalWatcher::release() noexcept {
    // Covers just the handlers installed so far. Going backwards, a signal listed twice ends with
    // its original action.
    for (std::size_t i = previous_.size(); i-- > 0;) {
        ::sigaction(signals_[i], &previous_[i], nullptr);
    }
    previous_.clear();
    int expected = writeEnd_;
    gWakeDescriptor.compare_exchange_strong(expected, -1);
    if (readEnd_ >= 0) {
        ::close(readEnd_);
        ::close(writeEnd_);
        readEnd_ = writeEnd_ = -1;
    }
}

bool SignalWatcher::wait(int cancelDescriptor) {
    while (true) {
        struct pollfd fds[2] = {{cancelDescriptor, POLLIN, 0}, {readEnd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue; // one of ours, perhaps: seen on the next round
            }
            return false;
        }
        // Cancellation wins over a pending signal. poll ignores a negative descriptor, so -1 means
        // no cancelling.
        if (cancelDescriptor >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return false;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            char drain[64];
            // Emptying the pipe merges several signals into one wake-up.
            while (::read(readEnd_, drain, sizeof drain) > 0) {
            }
            return true;
        }
    }
}

} // namespace corvane::server
