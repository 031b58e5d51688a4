#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CorvaneServer/ChildChannel.hpp"
#include "EngineCore/BoundedQueue.hpp"

namespace corvane::server {

// One external program run for the daemon (a decoder plug-in, a corv worker) with its standard
// input, output and error on pipes (its output on a stream socket when asked). Started with
// posix_spawn from an argument vector (never a shell), signal dispositions and mask reset to the
// defaults, and no descriptor of the daemon's but the three pipes. Each child has its own reaper
// (never waitpid(-1)), is signalled through a pidfd so a recycled process id is never hit, and runs
// once.
class ChildProcess {
public:
    using Environment = std::map<std::string, std::string>;
    using ErrorLineHandler = std::function<void(const std::string&)>;

    // `args` follow the program name, which is `executable`; a relative `executable` is found from
    // the daemon's working directory at run(), never the child's. `directory` is the child's working
    // directory, the daemon's when absent; `environment` replaces the daemon's whole environment
    // when given; `output` is what its standard output runs on. Starts nothing; throws EngineError
    // (INTERNAL) when the pipes cannot be made.
    ChildProcess(std::string executable, std::vector<std::string> args,
                 std::optional<std::string> directory = std::nullopt,
                 std::optional<Environment> environment = std::nullopt,
                 ChildOutput output = ChildOutput::pipe);
    // A child still running is killed (SIGKILL) and reaped; stop it politely with terminate()
    // first. Standard error is read until it ends or, once the child is gone, until it is empty.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Launches the child. Ignores SIGPIPE for the whole daemon first, so writing to a child that
    // has gone fails with EPIPE instead of ending the daemon. `onErrorLine` gets every non-empty
    // standard-error line (UTF-8 repaired, at most ErrorLineBuffer::kMaxLineBytes) on the reader's
    // own thread; it must not block for long. A launch failure ends exits() without a value and
    // throws EngineError (INTERNAL) "cannot start <executable>: <reason>".
    void run(ErrorLineHandler onErrorLine);

    // True once the child is not running (also when it was never launched), waiting up to
    // `timeout` for that.
    bool waitForExit(std::chrono::milliseconds timeout);
    // SIGTERM, up to `grace` for the child to go, then SIGKILL and up to 1 s more.
    void terminate(std::chrono::milliseconds grace = std::chrono::seconds(1));
    // SIGKILL at once, if the child is still running; does not wait.
    void kill();
    // The last standard-error line once the reader has reached the end of standard error, waiting
    // up to `timeout` for that end; absent when the child wrote none.
    std::optional<std::string> lastErrorLine(std::chrono::milliseconds timeout);

    // The exit status, once, when the child ends, then the end: the exit code, or 128 + the signal
    // that killed it.
    engine::BoundedQueue<std::int32_t>& exits() { return exits_; }
    // The write end of the child's standard input, closed once, under its own lock, by whichever
    // comes first: Input::close(), closeInput() or the destructor. Callers borrow it through this
    // handle and never see the descriptor, so no one closes a number that has been reused since.
    class Input {
    public:
        explicit Input(int fd) noexcept : fd_(fd) {}
        ~Input();
        Input(const Input&) = delete;
        Input& operator=(const Input&) = delete;

        // Writes all of `bytes`, waiting while the pipe is full; concurrent writes never interleave.
        // 0, or the error number: EPIPE once the child has gone, EBADF once the input is closed.
        [[nodiscard]] int write(std::string_view bytes);
        // Tells the child no more comes. A second close does nothing.
        void close() noexcept;
        // Calls `use` with the descriptor (-1 once closed) under the lock that close() takes, for a
        // caller that writes without waiting; `use` must not keep the number.
        template <class F> auto withDescriptor(F&& use) {
            std::lock_guard lock(mutex_);
            return use(fd_);
        }

    private:
        std::mutex writing_; // one whole write at a time
        std::mutex mutex_;   // the descriptor; never held while waiting for room
        int fd_;
    };
    // Shared, so a handle kept past this object still writes (EBADF) and closes safely.
    std::shared_ptr<Input> input() const { return input_; }
    void closeInput() noexcept { input_->close(); }
    // The read end of the child's standard output. Callers must read it, or a child that writes
    // much blocks.
    int output() const { return outputRead_; }
    // The child's process id once launched, else -1.
    pid_t pid() const { return pid_; }

private:
    void reap();
    void readErrors(const ErrorLineHandler& onErrorLine);
    void finishReader();
    void sendSignal(int signal);
    void closeDescriptors() noexcept;

    const std::string executable_;
    const std::vector<std::string> args_;
    const std::optional<std::string> directory_;
    const std::optional<Environment> environment_;

    int inputRead_ = -1;
    std::shared_ptr<Input> input_;
    int outputRead_ = -1, outputWrite_ = -1;
    int errorRead_ = -1, errorWrite_ = -1;
    int readerStop_ = -1; // eventfd: ends the standard-error reader early
    int pidfd_ = -1;
    pid_t pid_ = -1;

    engine::BoundedQueue<std::int32_t> exits_{1, engine::BoundedQueueOverflow::dropNewest};

    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;        // run() was called
    bool running_ = false;        // launched and not yet exited
    bool readerFinished_ = false; // standard error has ended (or was never read)
    std::optional<std::string> lastLine_;

    std::thread reaper_;
    std::thread reader_;
};

} // namespace corvane::server
