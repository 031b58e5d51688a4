#include "common/GrpcTrace.hpp"
#include "common/ThreadStart.hpp"
#include "internal/cli/shell/Root.hpp"
#include "internal/cli/shell/Signals.hpp"
#include "internal/cli/shell/parser/App.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <limits.h>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void onSignal(int sig) {
    const int saved = errno;
    const char c = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &c, 1);
    errno = saved;
}

// The first SIGINT or SIGTERM cancels the run and later ones are absorbed until the process exits,
// unless a command subscribed to them (corv ask tells each one apart). When the watching thread
// cannot start, the signals get their dispositions back and the answer says why.
std::optional<std::string> watchSignals(std::stop_source& stop) {
    if (pipe2(signalPipe, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);
    const auto noThread = corvane::common::threadStartFailure([&] {
        corvane::common::startThread({}, [&stop] {
            char c = 0;
            while (true) {
                const ssize_t n = read(signalPipe[0], &c, 1);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    return;
                }
                if (!corvane::tools::cli::deliverSignal(static_cast<unsigned char>(c))) {
                    stop.request_stop();
                }
            }
        }).detach();
    });
    if (!noThread) {
        return std::nullopt;
    }
    // The handlers first, so none writes into a pipe that is gone.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
    return "the thread that watches for Ctrl-C could not start: " + *noThread;
}

std::string executablePath(const char* argv0) {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        return std::string(buf, static_cast<size_t>(n));
    }
    std::string path = argv0 ? argv0 : "corv";
    if (!path.empty() && path.front() != '/') {
        if (char* cwd = getcwd(nullptr, 0)) {
            path = std::string(cwd) + "/" + path;
            free(cwd);
        }
    }
    return path;
}

} // namespace

int main(int argc, char** argv) {
    corvane::common::quietGrpcTrace();
    using namespace corvane::tools;
    // A closed pipe becomes an EPIPE error instead of killing the run; children get the default back.
    std::signal(SIGPIPE, SIG_IGN);
    static std::stop_source stop;
    if (const auto why = watchSignals(stop)) {
        std::cerr << "corv: " << *why << "\n";
        std::cerr.flush();
        _exit(1);
    }

    cli::App app;
    app.Stdout = &std::cout;
    app.StdoutFd = 1;
    app.Stderr = &std::cerr;
    app.StderrFd = 2;
    app.Executable = executablePath(argc > 0 ? argv[0] : nullptr);

    const Context ctx(stop.get_token());
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const MaybeError err = cli::Execute(ctx, app, args);
    const int status = cli::exitStatus(ctx, app, err);
    std::cout.flush();
    std::cerr.flush();
    // Only the two output streams: flushing every stream takes standard input's lock too, which a
    // reader still blocked on a line holds until someone types one.
    std::fflush(stdout);
    std::fflush(stderr);
    // Background threads (stream pumps, key readers) may still run: skip static destructors.
    _exit(status);
}
