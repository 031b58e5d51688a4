// How soon the desktop app is there. BM_ProcessStartToApp spawns the staged Corvane (offscreen, no
// session bus, no daemon) and times it up to its first log line, written once the app object is
// made, just before the window is shown. BM_WindowToFirstPaint makes the same app in this process
// and times from there to the main window's first paint event. Together: process start to first
// paint. BM_ProcessStartToLive spawns it against a local corvaned (started before the timing) and
// times it up to the "live:" line. The spawned programs are ended and reaped outside the timing.
#include <benchmark/benchmark.h>

#include "Session/AppSession.hpp"
#include "Session/DefaultServices.hpp"
#include "Shell/CorvaneApp.hpp"
#include "Shell/MainWindow.hpp"
#include "Theme/Theme.hpp"

#include <QApplication>
#include <QEvent>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string scratchDir() {
    char tmpl[] = "/tmp/corvane-bench-start.XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    return dir ? dir : "/tmp";
}

// The staged Corvane's environment: offscreen, no session bus, its own home and log.
struct AppEnvironment {
    std::vector<std::string> entries;
    std::vector<char*> pointers;

    AppEnvironment(const std::string& dir, const std::string& log, const std::string& socket) {
        entries = {"QT_QPA_PLATFORM=offscreen", "HOME=" + dir, "XDG_STATE_HOME=" + dir, "XDG_CONFIG_HOME=" + dir,
                   "CORVANE_APP_LOG=" + log, "CORVANE_SOCKET=" + socket,
                   "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/no-bus"};
        if (const char* path = std::getenv("PATH")) {
            entries.push_back(std::string("PATH=") + path);
        }
        for (auto& e : entries) {
            pointers.push_back(e.data());
        }
        pointers.push_back(nullptr);
    }
    // The pointers point into entries.
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;
};

pid_t spawn(char* const argv[], char* const envp[]) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

// Spawns Corvane and waits until its log holds the needle: its pid, or 0 when it could not be
// started or ended first.
pid_t startUntilLogged(const AppEnvironment& env, const std::string& log, const std::string& needle) {
    ::unlink(log.c_str());
    char* argv[] = {const_cast<char*>(CORVANE_BENCH_APP), nullptr};
    const pid_t pid = spawn(argv, env.pointers.data());
    if (pid == 0) {
        return 0;
    }
    while (readAll(log).find(needle) == std::string::npos) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return pid;
}

void end(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Each iteration: a fresh Corvane up to the needle; ending it is outside the timing.
void timeUntilLogged(benchmark::State& state, const AppEnvironment& env, const std::string& log,
                     const std::string& needle) {
    for (auto _ : state) {
        const pid_t pid = startUntilLogged(env, log, needle);
        state.PauseTiming();
        if (pid != 0) {
            end(pid);
        }
        state.ResumeTiming();
        if (pid == 0) {
            state.SkipWithError(("Corvane did not log " + needle).c_str());
            break;
        }
    }
}

void BM_ProcessStartToApp(benchmark::State& state) {
    const std::string dir = scratchDir();
    const std::string log = dir + "/app.log";
    const AppEnvironment env(dir, log, dir + "/no.sock");
    timeUntilLogged(state, env, log, "updates: ");
}
BENCHMARK(BM_ProcessStartToApp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// corvaned on a socket of its own, without radios or audio, listening before the timing starts.
struct LocalDaemon {
    pid_t pid = 0;
    std::string socket;

    explicit LocalDaemon(const std::string& dir) : socket(dir + "/run/corvaned.sock") {
        const std::string data = dir + "/data";
        ::mkdir((dir + "/run").c_str(), 0700);
        ::mkdir(data.c_str(), 0700);
        std::vector<std::string> args = {CORVANE_BENCH_DAEMON, "--socket", socket, "--data", data,
                                         "--store", data + "/store", "--recordings", data + "/recordings",
                                         "--secrets", "file", "--no-audio", "--no-hardware"};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid = spawn(argv.data(), environ);
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        struct stat st {};
        while (pid != 0 && std::chrono::steady_clock::now() < bound &&
               !(::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool listening() const {
        struct stat st {};
        return pid != 0 && ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    ~LocalDaemon() {
        if (pid != 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Process start to the "live:" line: dialled, the first state mirrored. One untimed run first, so
// the daemon has answered once.
void BM_ProcessStartToLive(benchmark::State& state) {
    const std::string dir = scratchDir();
    const LocalDaemon daemon(dir);
    if (!daemon.listening()) {
        state.SkipWithError("corvaned did not listen");
        return;
    }
    const std::string log = dir + "/app.log";
    const AppEnvironment env(dir, log, daemon.socket);
    const pid_t warm = startUntilLogged(env, log, "session: live: ");
    if (warm == 0) {
        state.SkipWithError("Corvane did not go live");
        return;
    }
    end(warm);
    timeUntilLogged(state, env, log, "session: live: ");
}
BENCHMARK(BM_ProcessStartToLive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Stops the event loop at the first paint of the watched widget.
struct FirstPaint : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

void BM_WindowToFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        auto app = std::make_unique<corvane::app::CorvaneApp>(
            std::make_unique<corvane::app::AppSession>(corvane::app::defaultServices(qApp)),
            corvane::app::CorvaneApp::defaultOptions(corvane::app::processEnvironment()));
        FirstPaint watch;
        app->window().installEventFilter(&watch);
        app->show();
        while (!watch.painted) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        state.PauseTiming();
        app->window().removeEventFilter(&watch);
        app.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string dir = scratchDir();
    setenv("CORVANE_APP_LOG", (dir + "/bench.log").c_str(), 1);
    setenv("CORVANE_SOCKET", (dir + "/no.sock").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    corvane::app::Theme::applyTo(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
