#pragma once

// A real daemon for tests: corvaned on a socket in a fresh temporary directory, with its data, record
// store, recordings and the XDG directories under it.
// Header-only so that any test target can use it without a library of its own.

#include "FakeDaemon.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::tools::testing {

class DaemonProcess {
public:
    // The daemon program: CORVANED when set, else the staged corvaned found from the test binary's
    // build tree; none when there is neither.
    static std::optional<std::string> program() {
        if (const char* env = std::getenv("CORVANED"); env != nullptr && *env != '\0') {
            return std::string(env);
        }
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
        for (; !ec && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
            const auto candidate = dir / "stage" / "bin" / "corvaned";
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate.string();
            }
        }
        return std::nullopt;
    }

    // Starts the program with --no-hardware --no-audio and the extra arguments; ready (its socket
    // accepts connections) once the constructor returns. Data, store, recordings and secrets default
    // to the temporary directory unless the extra arguments name them.
    explicit DaemonProcess(const std::string& program, std::vector<std::string> extra = {})
        : socket_(dir_.path() + "/d/c.sock"), log_(dir_.path() + "/daemon.log") {
        for (const char* sub : {"/d", "/data", "/config", "/share", "/state", "/home"}) {
            ::mkdir((dir_.path() + sub).c_str(), 0700);
        }
        std::vector<std::string> args = {program, "--socket", socket_, "--no-hardware", "--no-audio"};
        // An option given twice is refused, so the defaults give way to what the test passes.
        const std::pair<const char*, std::string> defaults[] = {{"--data", dir_.path() + "/data"},
                                                                {"--store", dir_.path() + "/store"},
                                                                {"--recordings", dir_.path() + "/recordings"},
                                                                {"--secrets", "file"}};
        for (const auto& [option, value] : defaults) {
            if (std::find(extra.begin(), extra.end(), option) == extra.end()) {
                args.insert(args.end(), {option, value});
            }
        }
        args.insert(args.end(), extra.begin(), extra.end());
        start(args);
        awaitSocket();
    }

    ~DaemonProcess() { stop(); }
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    const std::string& socketPath() const { return socket_; }
    const std::string& dir() const { return dir_.path(); }
    pid_t pid() const { return pid_; }
    std::string output() const {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // SIGTERM and the orderly stop (SIGKILL after 30 s); the exit status, 128 + signal when killed.
    int stop() {
        if (pid_ <= 0) {
            return status_;
        }
        ::kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int raw = 0;
        while (::waitpid(pid_, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                ::kill(pid_, SIGKILL);
                while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_;
    }

    // A cf32 recording of a quiet tone and its JSON sidecar in the temporary directory; the
    // samples path.
    std::string writeCf32(const std::string& name, uint64_t sampleRate, uint64_t centerHz,
                          double seconds = 1.0) const {
        const std::string stem = dir_.path() + "/" + name;
        std::ofstream samples(stem + ".cf32", std::ios::binary);
        const auto count = static_cast<size_t>(static_cast<double>(sampleRate) * seconds);
        const double step = 2 * M_PI * 0.01;
        for (size_t i = 0; i < count; ++i) {
            const float iq[2] = {static_cast<float>(0.1 * std::cos(step * static_cast<double>(i))),
                                 static_cast<float>(0.1 * std::sin(step * static_cast<double>(i)))};
            samples.write(reinterpret_cast<const char*>(iq), sizeof iq);
        }
        std::ofstream(stem + ".json") << R"({"format": "cf32", "sample_rate": )" << sampleRate
                                      << R"(, "center_hz": )" << centerHz << "}\n";
        return stem + ".cf32";
    }

private:
    void start(const std::vector<std::string>& args) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            if (entry.rfind("XDG_", 0) != 0 && entry.rfind("CORVANE_SOCKET=", 0) != 0 &&
                entry.rfind("HOME=", 0) != 0) {
                env.push_back(entry);
            }
        }
        const std::string& d = dir_.path();
        env.insert(env.end(), {"HOME=" + d + "/home", "XDG_CONFIG_HOME=" + d + "/config",
                               "XDG_DATA_HOME=" + d + "/share", "XDG_STATE_HOME=" + d + "/state",
                               "CORVANE_SOCKET=" + socket_});
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        const int logFd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (logFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, logFd, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
        }
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const int rc = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        if (logFd >= 0) {
            ::close(logFd);
        }
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
        }
    }

    // Ready once a connect succeeds; a generous bound for a loaded machine.
    void awaitSocket() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("the daemon ended during start-up:\n" + output());
            }
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
            const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (up) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop();
        throw std::runtime_error("the daemon did not listen on " + socket_ + ":\n" + output());
    }

    TempDir dir_;
    std::string socket_;
    std::string log_;
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace corvane::tools::testing
