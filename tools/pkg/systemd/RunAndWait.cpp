/*
 * Starts a program, gathers its standard output and standard error through two pipes, and waits
 * for it to end, with or without a time limit. Both public overloads go to run, which differs only
 * in whether it gets a deadline. It spawns the child, reads both pipes until they end, then waits
 * for the exit; a deadline that passes in either phase leads to the same kill and reap at the end.
 * The deadline is one fixed point in time, so interrupted or repeated waits do not stretch it.
 */
#include "pkg/systemd/RunAndWait.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <cstring>

extern char** environ;

namespace corvane::tools::systemd {

namespace {

// Owns both ends of a pipe; -1 marks an end that is not open. Every early return in run relies on
// the destructor to close what was opened.
struct Pipe {
    int fd[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of programs that other threads may start
    // meanwhile.
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    ~Pipe() {
        for (int f : fd) {
            if (f >= 0) {
                ::close(f);
            }
        }
    }
    void closeEnd(int i) {
        if (fd[i] >= 0) {
            ::close(fd[i]);
            // Without this reset the destructor would close the number again, which by then may
            // belong to another file.
            fd[i] = -1;
        }
    }
};

int exitStatus(int raw) {
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    if (WIFSIGNALED(raw)) {
        return 128 + WTERMSIG(raw);
    }
    return raw;
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Milliseconds to the deadline as poll takes them: -1 without one, 0 once it has passed.
int msLeft(const Deadline& until) {
    if (!until) {
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than one millisecond left already counts as passed. The
    // upper clamp keeps a distant deadline from overflowing poll's int.
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
}

RunOutcome run(const std::vector<std::string>& argv, const Deadline& until) {
    RunOutcome out;
    if (argv.empty()) {
        out.startError = ENOENT;
        return out;
    }
    Pipe stdoutPipe;
    Pipe stderrPipe;
    if (!stdoutPipe.open() || !stderrPipe.open()) {
        out.startError = errno;
        return out;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 do not inherit close-on-exec, so descriptors 1 and 2 survive the
    // exec.
    posix_spawn_file_actions_adddup2(&actions, stdoutPipe.fd[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderrPipe.fd[1], STDERR_FILENO);
    // File actions run in the order they were added. This one must follow the two dup2 actions, or
    // it would close the pipe ends before they are copied.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the blocked mask would otherwise pass through exec to the child.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        // The pointers borrow from argv, which outlives the spawn call; the const_cast only meets
        // the parameter type.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // As long as the parent holds a write end, read cannot report the end of the stream and the
    // loop below would not finish.
    stdoutPipe.closeEnd(1);
    stderrPipe.closeEnd(1);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        out.startError = rc;
        return out;
    }
    // A pidfd from right after the spawn, so the kill reaches this child and no recycled pid.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    // Both pipes are polled together. Draining one before the other could leave the child blocked
    // on a full pipe.
    pollfd fds[2] = {{stdoutPipe.fd[0], POLLIN, 0}, {stderrPipe.fd[0], POLLIN, 0}};
    std::string* sinks[2] = {&out.output, &out.errors};
    int openCount = 2;
    char buf[4096];
    while (openCount > 0) {
        const int left = msLeft(until);
        if (left == 0) {
            out.timedOut = true;
            break;
        }
        const int n = ::poll(fds, 2, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll ignores a negative descriptor, which is how a finished stream is left out. A
            // hangup without data also sets revents and leads to the read that returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1; // closed; the Pipe closes the descriptor
                --openCount;
            }
        }
    }
    // Both streams ended, yet the program may still run; it gets what is left of the bound.
    int raw = 0;
    if (!out.timedOut) {
        while (true) {
            // Asking before checking the time means that a child which has just ended is reported
            // with its own status, not as timed out.
            const pid_t w = ::waitpid(pid, &raw, WNOHANG);
            if (w == pid) {
                out.status = exitStatus(raw);
                break;
            }
            if (w < 0 && errno != EINTR) {
                break;
            }
            if (msLeft(until) == 0) {
                out.timedOut = true;
                break;
            }
            // A pidfd becomes readable when its process ends, so this sleeps exactly until the
            // exit or the deadline. Without one, the loop looks again every 10 ms.
            pollfd p{pidfd, POLLIN, 0};
            if (pidfd >= 0) {
                ::poll(&p, 1, msLeft(until));
            } else {
                ::usleep(10'000);
            }
        }
    }
    if (out.timedOut) {
        if (pidfd >= 0) {
            ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        } else {
            ::kill(pid, SIGKILL);
        }
        // SIGKILL cannot be caught, so a blocking wait is fine here, and it leaves no zombie. The
        // status is normally 128 + 9 = 137.
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        out.status = exitStatus(raw);
    }
    if (pidfd >= 0) {
        ::close(pidfd);
    }
    return out;
}

} // namespace

RunOutcome runAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds bound) {
    // The clock starts before the spawn, so starting the program counts against the bound.
    return run(argv, std::chrono::steady_clock::now() + bound);
}

RunOutcome runAndWait(const std::vector<std::string>& argv) {
    return run(argv, std::nullopt);
}

} // namespace corvane::tools::systemd
