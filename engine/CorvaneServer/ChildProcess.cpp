#include "CorvaneServer/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "CorvaneServer/ChildChannel.hpp"
#include "CorvaneServer/ErrorLineBuffer.hpp"
#include "CorvaneServer/ExecArguments.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Precondition.hpp"
#include "EngineCore/ThreadName.hpp"
#include "common/ThreadStart.hpp"

extern char** environ;

namespace corvane::server {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadChunk = 4096;
// Enough reads to empty a full pipe once the child is gone but a grandchild keeps its stderr.
constexpr int kFinalReads = 16;
// How long a write to a full standard input waits before it looks whether the input was closed.
constexpr int kInputPollMs = 50;

engine::EngineError childSetupError(const std::string& what) {
    return engine::EngineError::internalError(what + ": " + std::strerror(errno));
}

void closeDescriptor(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void makePipe(int& readEnd, int& writeEnd, ChildOutput kind = ChildOutput::pipe) {
    const ChannelEnds ends = makeChildChannel(kind);
    readEnd = ends.read;
    writeEnd = ends.write;
}

void ignoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

// Debian 12's <sys/pidfd.h> declares these without C linkage, so they are called directly.
int pidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
void pidfdSendSignal(int pidfd, int signal) {
    ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

std::int32_t statusOf(const siginfo_t& info) {
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

} // namespace

ChildProcess::ChildProcess(std::string executable, std::vector<std::string> args,
                           std::optional<std::string> directory, std::optional<Environment> environment,
                           ChildOutput output)
    : executable_(std::move(executable)), args_(std::move(args)), directory_(std::move(directory)),
      environment_(std::move(environment)) {
    try {
        int inputWrite = -1;
        makePipe(inputRead_, inputWrite);
        // Non-blocking, so that a write waiting for room holds no lock (see Input::write).
        ::fcntl(inputWrite, F_SETFL, ::fcntl(inputWrite, F_GETFL) | O_NONBLOCK);
        try {
            input_ = std::make_shared<Input>(inputWrite);
        } catch (...) {
            ::close(inputWrite);
            throw;
        }
        makePipe(outputRead_, outputWrite_, output);
        makePipe(errorRead_, errorWrite_);
        readerStop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (readerStop_ < 0) {
            throw childSetupError("cannot make an eventfd for a child process");
        }
    } catch (...) {
        closeDescriptors();
        throw;
    }
}

ChildProcess::~ChildProcess() {
    if (reaper_.joinable()) {
        sendSignal(SIGKILL);
        reaper_.join();
    }
    if (reader_.joinable()) {
        ::eventfd_write(readerStop_, 1);
        reader_.join();
    }
    closeDescriptors();
}

void ChildProcess::closeDescriptors() noexcept {
    if (input_) {
        input_->close();
    }
    for (int* fd :
         {&inputRead_, &outputRead_, &outputWrite_, &errorRead_, &errorWrite_, &readerStop_, &pidfd_}) {
        closeDescriptor(*fd);
    }
}

void ChildProcess::run(ErrorLineHandler onErrorLine) {
    {
        std::lock_guard lock(mutex_);
        engine::precondition(!started_, "a ChildProcess runs its child once");
        started_ = true;
    }
    ignoreBrokenPipes();
    auto launchFailure = [&](const std::string& reason) {
        exits_.close();
        finishReader();
        return engine::EngineError::internalError("cannot start " + executable_ + ": " + reason, executable_);
    };

    // posix_spawn looks a relative path up after the chdir action, from the child's new directory.
    std::string program = executable_;
    if (!program.empty() && program.front() != '/') {
        std::error_code error;
        program = std::filesystem::absolute(program, error).string();
        if (error) {
            throw launchFailure(error.message());
        }
    }

    std::vector<std::string> argv{executable_};
    argv.insert(argv.end(), args_.begin(), args_.end());
    std::vector<std::string> envp;
    if (environment_) {
        for (const auto& [name, value] : *environment_) {
            envp.push_back(name + "=" + value);
        }
    }
    auto argvPointers = execPointers(argv);
    auto envpPointers = execPointers(envp);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputRead_, 0);
    posix_spawn_file_actions_adddup2(&actions, outputWrite_, 1);
    posix_spawn_file_actions_adddup2(&actions, errorWrite_, 2);
    // Whatever the rest of the daemon opened without close-on-exec stays out of the child too.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (directory_) {
        posix_spawn_file_actions_addchdir_np(&actions, directory_->c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    sigset_t signals;
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals); // the daemon ignores SIGPIPE; the child must not
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);

    pid_t pid = -1;
    const int failure = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(),
                                      environment_ ? envpPointers.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        throw launchFailure(std::strerror(failure));
    }
    // The child holds its own copies now; ours would keep its input open and its output from ending.
    closeDescriptor(inputRead_);
    closeDescriptor(outputWrite_);
    closeDescriptor(errorWrite_);
    ::fcntl(errorRead_, F_SETFL, ::fcntl(errorRead_, F_GETFL) | O_NONBLOCK);
    const int pidfd = pidfdOpen(pid);
    {
        std::lock_guard lock(mutex_);
        pid_ = pid;
        pidfd_ = pidfd;
        running_ = true;
    }
    const auto noThread = engine::threadStartFailure([&] {
        reaper_ = engine::startThread({}, [this] { reap(); });
        reader_ = engine::startThread({}, [this, handler = std::move(onErrorLine)] { readErrors(handler); });
    });
    if (noThread) {
        // No thread to watch it: the child goes at once rather than run unreaped or unread.
        sendSignal(SIGKILL);
        if (!reaper_.joinable()) {
            ::waitpid(pid, nullptr, 0);
            std::lock_guard lock(mutex_);
            running_ = false;
            exits_.close();
        }
        finishReader();
        throw engine::EngineError::internalError("cannot start " + executable_ + ": " + *noThread,
                                                 executable_);
    }
}

void ChildProcess::reap() {
    engine::setCurrentThreadName("cp.exit." + std::to_string(pid_));
    siginfo_t info{};
    // WNOWAIT: the child stays a zombie, so its id cannot be reused while running_ is still true.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    // The status goes out before running_ drops, so whoever saw waitForExit succeed finds it.
    exits_.push(statusOf(info));
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    siginfo_t reaped{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &reaped, WEXITED) != 0 && errno == EINTR) {
    }
    exits_.close();
    changed_.notify_all();
}

void ChildProcess::readErrors(const ErrorLineHandler& onErrorLine) {
    engine::setCurrentThreadName("cp.err." + std::to_string(pid_));
    ErrorLineBuffer buffer;
    auto deliver = [&](std::string line) {
        {
            std::lock_guard lock(mutex_);
            lastLine_ = line;
        }
        if (onErrorLine) {
            onErrorLine(line);
        }
    };
    char chunk[kReadChunk];
    auto readOnce = [&] {
        const auto n = ::read(errorRead_, chunk, sizeof chunk);
        if (n > 0) {
            for (auto& line : buffer.append(std::string_view(chunk, static_cast<std::size_t>(n)))) {
                deliver(std::move(line));
            }
        }
        return n;
    };
    while (true) {
        struct pollfd fds[2] = {{errorRead_, POLLIN, 0}, {readerStop_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            for (int i = 0; i < kFinalReads && readOnce() > 0; ++i) {
            }
            break;
        }
        if (fds[0].revents != 0) {
            const auto n = readOnce();
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                break; // the end of standard error, or a read error
            }
        }
    }
    if (auto last = buffer.finish()) {
        deliver(std::move(*last));
    }
    finishReader();
}

void ChildProcess::finishReader() {
    {
        std::lock_guard lock(mutex_);
        readerFinished_ = true;
    }
    changed_.notify_all();
}

void ChildProcess::sendSignal(int signal) {
    std::lock_guard lock(mutex_);
    if (!running_) {
        return;
    }
    if (pidfd_ >= 0) {
        pidfdSendSignal(pidfd_, signal);
    } else {
        ::kill(pid_, signal); // still a zombie at worst (see reap), never a recycled id
    }
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !running_; });
}

void ChildProcess::terminate(std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(mutex_);
        if (!running_) {
            return;
        }
    }
    sendSignal(SIGTERM);
    if (waitForExit(grace)) {
        return;
    }
    sendSignal(SIGKILL);
    waitForExit(1s);
}

void ChildProcess::kill() {
    sendSignal(SIGKILL);
}

std::optional<std::string> ChildProcess::lastErrorLine(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return readerFinished_; });
    return lastLine_;
}

ChildProcess::Input::~Input() {
    close();
}

int ChildProcess::Input::write(std::string_view bytes) {
    std::lock_guard whole(writing_);
    while (!bytes.empty()) {
        int fd = -1;
        {
            std::lock_guard lock(mutex_);
            if (fd_ < 0) {
                return EBADF;
            }
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return errno;
            }
            fd = fd_;
        }
        // The pipe is full: wait for room unlocked, so a close is never held up by a child that reads
        // nothing. Should the number be closed and reused meanwhile, poll only wakes early; the write
        // itself happens under the lock, after the look at fd_.
        struct pollfd room = {fd, POLLOUT, 0};
        ::poll(&room, 1, kInputPollMs);
    }
    return 0;
}

void ChildProcess::Input::close() noexcept {
    std::lock_guard lock(mutex_);
    closeDescriptor(fd_);
}

} // namespace corvane::server
