/*
 * Starts a child with posix_spawn, can write to its standard input, waits for it up to a deadline
 * and otherwise passes it on to be reaped. Callers construct, then feed input, then wait; a child
 * still running goes through handOff, at the latest from the destructor. The reaped_ flag means
 * this object has no claim on the child any more, whether its status was collected or handOff took
 * it, and later waits and hand-offs then return at once. Waits are cut into short slices so that a
 * stop is noticed, while a pidfd, where there is one, ends a slice as soon as the child does.
 */
#include "CorvaneServer/Decoders/NotificationProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "CorvaneServer/ExecArguments.hpp"
#include "EngineCore/ThreadName.hpp"
#include "common/ThreadStart.hpp"

extern char** environ;

namespace corvane::server {

namespace {

using namespace std::chrono_literals;

// How often a wait looks at its stop token.
constexpr auto kPollSlice = 100ms;

std::system_error launchError(int error) {
    return std::system_error(error, std::generic_category());
}

// Rounded up, so 0.3 ms left polls for 1 ms instead of spinning on 0. With 250 ms left it gives
// 100, and past the deadline 0.
int sliceMs(NotificationProcess::Clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - NotificationProcess::Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds>(left, 0ms, kPollSlice).count());
}

// An exit with code 3 gives 3; an end by SIGKILL, signal 9, gives 137.
std::int32_t statusOf(const siginfo_t& info) {
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

// Writing to a hook that has gone must fail with EPIPE, not end the daemon.
void ignoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

// A descriptor closed when it goes out of scope, unless it was released.
class OwnedDescriptor {
public:
    OwnedDescriptor() = default;
    ~OwnedDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    // Does not close a descriptor already held, so it belongs on an empty object only.
    void adopt(int fd) noexcept { fd_ = fd; }
    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

bool signalChild(pid_t pid, int pidfd, int signal) {
    if (pidfd >= 0) {
        return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
    }
    // Not reaped yet, so the id is still the child's.
    return ::kill(pid, signal) == 0;
}

} // namespace

NotificationProcess::NotificationProcess(const Launch& launch, engine::ThreadStart startReaper)
    : startReaper_(std::move(startReaper)), reapLimit_(launch.reapLimit) {
    // Both ends are closed on every way out but the one that keeps the writing end.
    OwnedDescriptor inputRead;
    OwnedDescriptor inputWrite;
    if (launch.withInput) {
        ignoreBrokenPipes();
        int ends[2];
        // Close-on-exec keeps both ends out of programs other threads start meanwhile; the dup2
        // below gives the child a copy without the flag.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw launchError(errno);
        }
        inputRead.adopt(ends[0]);
        inputWrite.adopt(ends[1]);
        ::fcntl(inputWrite.get(), F_SETFL, ::fcntl(inputWrite.get(), F_GETFL) | O_NONBLOCK);
    }

    // Local copies that stay alive until the spawn call has returned.
    std::vector<std::string> argv = launch.argv;
    std::vector<std::string> envp = launch.environment.value_or(std::vector<std::string>{});
    auto argvPointers = execPointers(argv);
    auto envpPointers = execPointers(envp);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputRead.get() >= 0) {
        // The pipe can get descriptor 0 when the daemon runs with its standard input closed.
        if (inputRead.get() == 0) {
            // dup2 onto itself would keep close-on-exec set; move it out of the way first.
            posix_spawn_file_actions_adddup2(&actions, inputRead.get(), 3);
            posix_spawn_file_actions_adddup2(&actions, 3, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, inputRead.get(), 0);
        }
    }
    // File actions run in the order added, so this must follow the dup2 calls: it also closes the
    // spare copy at 3 and leaves 0, 1 and 2 open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    sigset_t signals;
    // Ignored signals stay ignored across exec, so without this the child would inherit the
    // SIGPIPE setting made above.
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // The same set, now emptied, becomes the mask; otherwise the child would start with the
    // calling thread's blocked signals.
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);

    // An environment that is present but empty gives the child no variables; only an absent one
    // falls back to the daemon's.
    char** environment = launch.environment ? envpPointers.data() : environ;
    // Both calls return the error number instead of setting errno.
    const int error = launch.searchPath ? ::posix_spawnp(&pid_, launch.program.c_str(), &actions, &attributes,
                                                         argvPointers.data(), environment)
                                        : ::posix_spawn(&pid_, launch.program.c_str(), &actions, &attributes,
                                                        argvPointers.data(), environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid_ = -1;
        throw launchError(error);
    }
    // From here the destructor closes the writing end. The daemon's reading end closes on return,
    // so a write fails with EPIPE once the child's side has gone.
    input_ = inputWrite.release();
    // Without a pidfd the waits below still work, polling in slices.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

NotificationProcess::~NotificationProcess() {
    // Closed before the hand-off, so a child still reading sees the end of its input and can
    // finish.
    if (input_ >= 0) {
        ::close(input_);
    }
    handOff();
}

void NotificationProcess::feedInput(std::string_view bytes, Clock::time_point deadline,
                                    const std::stop_token& stop) {
    // The pipe is non-blocking, and the deadline is looked at only when it is full.
    while (input_ >= 0 && !bytes.empty() && !stop.stop_requested()) {
        const ssize_t n = ::write(input_, bytes.data(), bytes.size());
        if (n > 0) {
            // A write may take only part: if 65536 of 100000 bytes fit, 34464 remain for the next
            // round.
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (Clock::now() >= deadline) {
                break;
            }
            pollfd room{input_, POLLOUT, 0};
            ::poll(&room, 1, sliceMs(deadline));
        } else {
            break; // EPIPE: the hook has gone without reading
        }
    }
    if (input_ >= 0) {
        ::close(input_);
        // Marks the input as closed, so the destructor does not close the number again and a
        // second call writes nothing.
        input_ = -1;
    }
}

std::optional<std::int32_t> NotificationProcess::waitForExit(Clock::time_point deadline,
                                                             const std::stop_token& stop) {
    if (reaped_) {
        return std::nullopt;
    }
    while (true) {
        siginfo_t info{};
        // With WNOHANG a running child also returns 0, but leaves si_pid at zero, hence the
        // comparison. This comes before the deadline check, so a deadline already past still gets
        // one look.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG) == 0 && info.si_pid == pid_) {
            // Once reaped, the id may be given to another process, so nothing here may wait on it
            // again.
            reaped_ = true;
            if (pidfd_ >= 0) {
                ::close(pidfd_);
                pidfd_ = -1;
            }
            return statusOf(info);
        }
        if (stop.stop_requested() || Clock::now() >= deadline) {
            return std::nullopt;
        }
        // A pidfd becomes readable when the child ends, which wakes the poll early. Without one
        // the sleep is at most 10 ms, to notice the end soon.
        if (pidfd_ >= 0) {
            pollfd ended{pidfd_, POLLIN, 0};
            ::poll(&ended, 1, sliceMs(deadline));
        } else {
            ::poll(nullptr, 0, std::min(sliceMs(deadline), 10));
        }
    }
}

void NotificationProcess::handOff(std::function<void()> onReaped) {
    if (pid_ < 0 || reaped_) {
        return;
    }
    // Set before the thread starts, since the reaper owns the child from here; the pidfd moves
    // with it and is closed there.
    reaped_ = true;
    const pid_t pid = pid_;
    const int pidfd = pidfd_;
    pidfd_ = -1;
    // Captures values and not this object, because a detached reaper may outlive it.
    auto reap = [pid, pidfd, onReaped = std::move(onReaped)] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
        }
        if (pidfd >= 0) {
            ::close(pidfd);
        }
        if (onReaped) {
            onReaped();
        }
    };
    const auto noThread = engine::threadStartFailure([&] {
        // The thread gets a copy of reap, so the original is still usable below when the start
        // fails.
        engine::startThread(startReaper_, [reap] {
            engine::setCurrentThreadName("notify reap");
            reap();
        }).detach();
    });
    if (noThread) {
        // No thread to spare: waited for here rather than left a zombie, but not for longer than its
        // limit, so one that never ends cannot hold this caller for good.
        const auto deadline = Clock::now() + reapLimit_;
        siginfo_t info{};
        while (true) {
            info.si_pid = 0;
            // WNOWAIT only looks and leaves the child unreaped, so its id cannot be reused before
            // the signal below and reap() still has a status to collect.
            const int waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            if ((waited == 0 && info.si_pid == pid) || (waited != 0 && errno != EINTR) ||
                Clock::now() >= deadline) {
                break;
            }
            if (pidfd >= 0) {
                pollfd ended{pidfd, POLLIN, 0};
                ::poll(&ended, 1, sliceMs(deadline));
            } else {
                ::poll(nullptr, 0, std::min(sliceMs(deadline), 10));
            }
        }
        // Not seen to have ended, so it is killed; SIGKILL cannot be caught, and the wait in
        // reap() has no time limit of its own.
        if (info.si_pid != pid) {
            signalChild(pid, pidfd, SIGKILL);
        }
        reap();
    }
}

} // namespace corvane::server
