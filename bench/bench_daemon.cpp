// corvaned as a child process: how long it takes from spawn to its listening line with
// --no-hardware, and from SIGTERM to its exit while ten event streams are open.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "corvane/v1/control.grpc.pb.h"

// Runs the real corvaned as a child process and times its start and its shutdown. Each pass makes
// a new temporary directory and a Child on a socket inside it, then waits for the listening line
// on the child's standard error. The start case times that wait, while the stop case first opens
// the event streams with the clock paused and times only SIGTERM to exit. The environment declared
// here is passed on to the child.
extern char** environ;

namespace {

constexpr int openStreams = 10;

// A temporary directory, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/corvane-bench-XXXXXX";
        // mkdtemp fills in the X's in place, so the pattern has to be a writable array.
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    // Locals are destroyed in reverse order, so a TempDir declared before its Child is removed
    // only once the process is gone.
    ~TempDir() { std::filesystem::remove_all(path); }
};

// corvaned on a socket in dir, its standard error on a pipe.
class Child {
public:
    explicit Child(const std::string& dir) : socket_(dir + "/s.sock") {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the child. The copy made on descriptor 2 does
        // not inherit the flag, so standard error stays open there.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        const std::vector<std::string> args = {CORVANED_PATH, "--no-hardware", "--no-audio", "--socket",
                                               socket_,       "--data",        dir + "/d",   "--store",
                                               dir + "/st",   "--recordings",  dir + "/rec"};
        std::vector<char*> argv;
        // The pointers lead into args, which must stay alive and unchanged until the spawn; the
        // null added after the loop ends the list.
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        // posix_spawn returns the error number itself, so the result is kept until the cleanup
        // below is done.
        const int failed = ::posix_spawn(&pid_, CORVANED_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's write end is closed by now. If it stayed open, read would never report the
        // end of the stream after the child exits.
        errors_ = fds[0];
        if (failed != 0)
            throw std::runtime_error("cannot start corvaned");
    }
    ~Child() {
        // stop() sets the pid to -1, so only a child that was never stopped is killed here. The
        // wait reaps it, which keeps it from lingering as a zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(errors_);
    }

    const std::string& socket() const { return socket_; }

    // Reads standard error until the listening line; false when the child ends first or after 30 s.
    bool waitListening() {
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Searches all the text so far, because the line may arrive split over several reads.
        while (seen.find(" listening on ") == std::string::npos) {
            pollfd ready{errors_, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline || ::poll(&ready, 1, 1000) < 0)
                return false;
            char buffer[4096];
            const auto n = ::read(errors_, buffer, sizeof buffer);
            if (n == 0)
                return false;
            // A failed read adds nothing and the loop goes round again; only a read of zero bytes
            // means the child has closed its end.
            if (n > 0)
                seen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // SIGTERM, then the exit status.
    int stop() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Marks the child as reaped, so the destructor does not signal a pid the system may have
        // given to another process.
        pid_ = -1;
        // Death by signal becomes 128 plus its number, as shells do, so SIGKILL reads as 137 and 0
        // only ever means a normal exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    std::string socket_;
    pid_t pid_ = -1;
    int errors_ = -1;
};

void BM_DaemonStartToListening(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        state.ResumeTiming();
        Child child(dir.path);
        if (!child.waitListening()) {
            state.SkipWithError("corvaned did not listen");
            return;
        }
        // The shutdown belongs to the other benchmark, so the clock is paused for it.
        state.PauseTiming();
        child.stop();
        state.ResumeTiming();
    }
}
// Wall time, because the work happens in another process. The iteration count is fixed as every
// pass spawns a daemon.
BENCHMARK(BM_DaemonStartToListening)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_DaemonStopWithOpenStreams(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        Child child(dir.path);
        if (!child.waitListening()) {
            state.SkipWithError("corvaned did not listen");
            return;
        }
        auto channel = grpc::CreateChannel("unix:" + child.socket(), grpc::InsecureChannelCredentials());
        auto control = corvane::v1::Control::NewStub(channel);
        std::vector<std::unique_ptr<grpc::ClientContext>> contexts;
        std::vector<std::thread> readers;
        for (int i = 0; i < openStreams; ++i) {
            // Held by pointer so that a context keeps its address when the vector grows, as its
            // stream goes on using it.
            auto& context = contexts.emplace_back(std::make_unique<grpc::ClientContext>());
            // A client identifier: "cli_" and a 26-character ULID.
            const std::string index = (i < 10 ? "0" : "") + std::to_string(i);
            context->AddMetadata("corvane-client-id", "cli_01BENCH00000000000000000" + index);
            context->AddMetadata("corvane-client-kind", "cli");
            context->AddMetadata("corvane-client-label", "bench");
            auto reader = control->WatchEvents(context.get(), corvane::v1::EventScope());
            // Waits for the server's first answer, so the stream is open on both sides before the
            // clock starts.
            reader->WaitForInitialMetadata();
            readers.emplace_back([reader = std::move(reader)]() mutable {
                corvane::v1::Event event;
                // Discards events until the stream ends, which here happens when the daemon goes
                // down.
                while (reader->Read(&event)) {
                }
                reader->Finish();
            });
        }
        state.ResumeTiming();
        const int status = child.stop();
        state.PauseTiming();
        // The threads must be joined before the vectors go away: destroying a running std::thread
        // ends the program, and the readers still use the contexts.
        for (auto& reader : readers)
            reader.join();
        if (status != 0)
            state.SkipWithError("corvaned did not stop with 0");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DaemonStopWithOpenStreams)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
