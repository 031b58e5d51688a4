// How soon the desktop app is there. BM_ProcessStartToApp spawns the staged Corvane (offscreen, no
// session bus, no daemon) and times it up to its first log line, written once the app object is
// made, just before the window is shown. BM_WindowToFirstPaint makes the same app in this process
// and times from there to the main window's first paint event. Together: process start to first
// paint. The spawned programs are ended and reaped outside the timing.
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

void BM_ProcessStartToApp(benchmark::State& state) {
    const std::string dir = scratchDir();
    const std::string log = dir + "/app.log";
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + dir, "XDG_STATE_HOME=" + dir,
                                    "XDG_CONFIG_HOME=" + dir, "CORVANE_APP_LOG=" + log,
                                    "CORVANE_SOCKET=" + dir + "/no.sock",
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/no-bus"};
    if (const char* path = std::getenv("PATH")) {
        env.push_back(std::string("PATH=") + path);
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(CORVANE_BENCH_APP), nullptr};
    for (auto _ : state) {
        ::unlink(log.c_str());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            state.SkipWithError("Corvane could not be started");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        bool ended = false;
        while (readAll(log).find("updates: ") == std::string::npos) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.PauseTiming();
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        state.ResumeTiming();
        if (ended) {
            state.SkipWithError("Corvane ended before it logged");
            break;
        }
    }
}
BENCHMARK(BM_ProcessStartToApp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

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
