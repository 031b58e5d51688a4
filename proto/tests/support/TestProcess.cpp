/*
 * Spawns a child and tracks it until waitpid has collected its status. status_ is the state the
 * methods share: empty while the child is unreaped, set by exited() or reap(), and from then on no
 * signal or wait goes to a pid the kernel may have given to another process. wait() polls exited()
 * and, like the destructor, falls back on SIGKILL and a blocking reap.
 */
#include "TestProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace corvane::testing {

namespace {

// The pointers borrow the strings' storage, so the vector passed in must outlive the result; the
// trailing null ends the list as posix_spawn requires.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const auto& s : strings) {
        out.push_back(const_cast<char*>(s.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

int statusOf(int raw) {
    // A child that exits with 3 gives 3; one ended by SIGKILL (9) gives 128 + 9 = 137.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

} // namespace

TestProcess::TestProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         ChildStreams streams) {
    if (args.empty()) {
        throw std::runtime_error("cannot start a program without an argument vector");
    }
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.inputFromNull) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (streams.output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, streams.output, STDOUT_FILENO);
    }
    if (streams.error >= 0) {
        posix_spawn_file_actions_adddup2(&actions, streams.error, STDERR_FILENO);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the blocked mask would otherwise pass through exec; without the flags
    // set below, both settings are disregarded.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int rc = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, hence strerror(rc) rather than errno.
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
}

TestProcess::~TestProcess() {
    if (!exited()) {
        signal(SIGKILL);
        reap();
    }
}

void TestProcess::signal(int number) const {
    if (!status_) {
        ::kill(pid_, number);
    }
}

std::optional<int> TestProcess::exited() {
    if (status_) {
        return status_;
    }
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
        status_ = statusOf(raw);
    } else if (r < 0 && errno == ECHILD) {
        status_ = -1; // reaped elsewhere: nothing is left to wait for
    }
    return status_;
}

int TestProcess::wait(std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    while (!exited()) {
        // The child is checked before the clock, so even a zero limit reports one that has already
        // ended.
        if (std::chrono::steady_clock::now() - start >= limit) {
            signal(SIGKILL);
            reap();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return *status_;
}

void TestProcess::reap() {
    int raw = 0;
    pid_t r = -1;
    // A handled signal can interrupt the wait, which is then retried so that the child does get
    // reaped.
    while ((r = ::waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
    }
    status_ = r == pid_ ? statusOf(raw) : -1;
}

int runToEnd(const std::vector<std::string>& args, const std::vector<std::string>& env,
             std::chrono::milliseconds limit) {
    try {
        TestProcess process(args, env);
        return process.wait(limit);
    } catch (const std::runtime_error&) {
        return -1;
    }
}

} // namespace corvane::testing
