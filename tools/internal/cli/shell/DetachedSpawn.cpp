/*
 * Starts a program that can outlive the command and keeps track of how it ends.
 * DetachedChild::spawn sets up descriptors, signals and a new session, then starts a reaper
 * thread, the one place that waits for the child once it runs. The reaper stores the exit in a
 * state shared with the object and wakes its waiters; exited, waitExited and kill read that state
 * under its mutex and do not call waitpid themselves.
 */
#include "internal/cli/shell/DetachedSpawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace corvane::tools::cli {

namespace {

// The pointers borrow from argv, which must stay alive and unchanged until the spawn returns. The
// closing null marks the end of the list for posix_spawn.
std::vector<char*> cArgs(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) {
        out.push_back(const_cast<char*>(a.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

// A signal can interrupt the wait, so EINTR tries again; other failures give -1. An exit with 3
// gives 3, an end by signal 9 gives 128 + 9 = 137.
int waitStatus(pid_t pid) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Default dispositions for the signals corv ignores or catches, and an empty mask.
struct SpawnAttr {
    posix_spawnattr_t attr;
    SpawnAttr(bool newSession) {
        posix_spawnattr_init(&attr);
        sigset_t def;
        sigemptyset(&def);
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            sigaddset(&def, s);
        }
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &def);
        posix_spawnattr_setsigmask(&attr, &none);
        // Without these flags posix_spawn ignores the two signal sets stored above.
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (newSession) {
            flags |= POSIX_SPAWN_SETSID;
        }
        posix_spawnattr_setflags(&attr, flags);
    }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

} // namespace

std::string systemReason(int err) {
    std::string s = std::strerror(err);
    // Keep an acronym such as "I/O" as it is.
    if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z') && s[1] != '/') {
        s[0] = static_cast<char>(s[0] - 'A' + 'a');
    }
    return s;
}

std::string findOnPath(const std::string& name, const std::string& path) {
    if (name.empty()) {
        return {};
    }
    size_t from = 0;
    // The bound is inclusive so that a trailing colon yields one more, empty entry: for "/bin:"
    // the last pass starts at 5, the size. Empty entries mean the current directory.
    while (from <= path.size()) {
        size_t colon = path.find(':', from);
        if (colon == std::string::npos) {
            colon = path.size();
        }
        std::string dir = path.substr(from, colon - from);
        if (dir.empty()) {
            dir = ".";
        }
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        // Directories are ruled out first, because for them X_OK means permission to search, not
        // to run.
        if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        from = colon + 1;
    }
    return {};
}

std::string ChildExit::text() const {
    return "exit status " + std::to_string(status);
}

Result<std::unique_ptr<DetachedChild>> DetachedChild::spawn(const std::vector<std::string>& argv, int logFd,
                                                            const common::ThreadStart& start) {
    // The actions run in the child in the order they are added. The log must be duplicated to 1
    // and 2 before everything from 3 up is closed, or logFd would be gone by then.
    FileActions actions;
    posix_spawn_file_actions_addopen(&actions.fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.fa, logFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions.fa, logFd, STDERR_FILENO);
    // gRPC's and every other descriptor of corv's stay behind.
    posix_spawn_file_actions_addclosefrom_np(&actions.fa, 3);
    SpawnAttr attr(true);
    std::unique_ptr<DetachedChild> child(new DetachedChild());
    auto args = cArgs(argv);
    const int rc = ::posix_spawn(&child->pid_, args[0], &actions.fa, &attr.attr, args.data(), environ);
    if (rc != 0) {
        return Error::text(systemReason(rc));
    }
    // No reaper runs yet, so even a child that has already ended keeps its pid, and the handle
    // cannot refer to another process.
    child->handle_ = std::make_unique<PidHandle>(child->pid_);
    if (const auto noThread = common::threadStartFailure([&] {
            // The pid and the shared state are captured by value: a detached reaper may still be
            // running when this object is gone.
            child->reaper_ = common::startThread(start, [pid = child->pid_, shared = child->shared_] {
                const int status = waitStatus(pid);
                {
                    std::lock_guard lock(shared->mu);
                    shared->exit = ChildExit{status};
                }
                shared->cv.notify_all();
            });
        })) {
        // Nobody would reap it: the child goes now, before it has done anything of note.
        ::kill(child->pid_, SIGKILL);
        (void)waitStatus(child->pid_);
        return Error::text("the thread that waits for " + argv[0] + " could not start: " + *noThread);
    }
    return child;
}

DetachedChild::~DetachedChild() {
    // A reaper that failed to start leaves nothing to join; spawn has reaped the child in that
    // case.
    if (!reaper_.joinable()) {
        return;
    }
    if (exited()) {
        reaper_.join();
    } else {
        // The daemon outlives the command; its reaper ends with the process.
        reaper_.detach();
    }
}

std::optional<ChildExit> DetachedChild::exited() const {
    std::lock_guard lock(shared_->mu);
    return shared_->exit;
}

std::optional<ChildExit> DetachedChild::waitExited(std::chrono::milliseconds limit) const {
    std::unique_lock lock(shared_->mu);
    // The predicate covers an exit recorded before the wait began and spurious wakeups; when the
    // limit passes first, the result is empty.
    shared_->cv.wait_for(lock, limit, [&] { return shared_->exit.has_value(); });
    return shared_->exit;
}

void DetachedChild::kill() {
    if (exited()) {
        return;
    }
    handle_->signal(SIGTERM);
    if (waitExited(std::chrono::seconds(5))) {
        return;
    }
    handle_->signal(SIGKILL);
    std::unique_lock lock(shared_->mu);
    // Returning only once the exit is recorded lets the destructor join the reaper instead of
    // detaching it.
    shared_->cv.wait(lock, [&] { return shared_->exit.has_value(); });
}

} // namespace corvane::tools::cli
