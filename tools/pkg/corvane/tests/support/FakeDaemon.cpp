#include "FakeDaemon.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvane::tools::testing {

namespace {

std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("PYTHONPATH=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back(std::string("PYTHONPATH=") + CORV_PROTO_PYTHON_DIR);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd) {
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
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
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

std::vector<std::pair<std::string, std::string>> FakeCall::identity() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& kv : metadata) {
        if (kv.first.rfind("corvane-client-", 0) == 0) {
            out.push_back(kv);
        }
    }
    return out;
}

TempDir::TempDir() {
    std::string pattern = "/tmp/corv-fake-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

FakeDaemon::FakeDaemon(std::vector<std::string> args)
    : socket_(dir_.path() + "/d.sock"), log_(dir_.path() + "/calls.jsonl") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    std::vector<std::string> argv = {
        "/usr/bin/python3", CORV_FAKE_DAEMON, "--socket", socket_, "--log", log_};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn(argv, environmentWith({}), fds[1]);
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start the fake daemon");
    }
    // Ready when it prints "ready"; a generous bound for a loaded machine.
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got.find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) {
            continue;
        }
        char buf[256];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (got.find("ready\n") == std::string::npos) {
        ::kill(pid_, SIGKILL);
        reap(pid_);
        pid_ = -1;
        throw std::runtime_error("the fake daemon did not start");
    }
}

FakeDaemon::~FakeDaemon() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap(pid_);
    }
}

std::vector<FakeCall> FakeDaemon::calls() const {
    std::vector<FakeCall> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) {
            continue;
        }
        FakeCall c;
        c.method = j.value("method", "");
        for (const auto& kv : j["metadata"]) {
            c.metadata.emplace_back(kv[0].get<std::string>(), kv[1].get<std::string>());
        }
        c.json = line;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<FakeCall> FakeDaemon::calls(const std::string& method) const {
    std::vector<FakeCall> out;
    for (auto& c : calls()) {
        if (c.method == method) {
            out.push_back(std::move(c));
        }
    }
    return out;
}

int runProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
               int limitSeconds) {
    const pid_t pid = spawn(args, environmentWith(extraEnv), -1);
    if (pid < 0) {
        return -1;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    int status = 0;
    while (true) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            return reap(pid);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace corvane::tools::testing
