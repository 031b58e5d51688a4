/*
 * Runs a real daemon as a child process for tests, with its socket, log, data and settings under
 * one temporary directory. The constructor prepares the directories, arguments and environment,
 * and start() launches the program and returns once its socket accepts a connection. Ending it
 * through stop(), kill() or the destructor goes through end(), which remembers the exit status.
 * The arguments and environment are kept, so start() can be called again after the daemon has
 * ended.
 */
#include "DaemonProcess.hpp"

#include "TestEnvironment.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace corvane::tools::testing {

// A non-empty CORVANED is taken as it stands, without a check that it exists. Otherwise the search
// climbs from the test binary's directory and takes the first stage/bin/corvaned that may be
// executed.
std::optional<std::string> DaemonProcess::program() {
    if (const char* env = std::getenv("CORVANED"); env != nullptr && *env != '\0') {
        return std::string(env);
    }
    std::error_code ec;
    // If the link cannot be read, ec is set and the loop below does not run, so the result is
    // empty.
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (; !ec && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        const auto candidate = dir / "stage" / "bin" / "corvaned";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

DaemonProcess::DaemonProcess(const std::string& program, std::vector<std::string> extra, Start when)
    : socket_(dir_.path() + "/d/c.sock"), log_(dir_.path() + "/daemon.log") {
    const std::string& d = dir_.path();
    for (const char* sub : {"/d", "/data", "/config", "/share", "/state", "/home"}) {
        ::mkdir((d + sub).c_str(), 0700);
    }
    std::vector<std::string> args = {program, "--socket", socket_, "--no-hardware", "--no-audio"};
    // An option given twice is refused, so the defaults give way to what the test passes.
    const std::pair<const char*, std::string> defaults[] = {{"--data", d + "/data"},
                                                            {"--store", d + "/store"},
                                                            {"--recordings", d + "/recordings"},
                                                            {"--secrets", "file"}};
    for (const auto& [option, value] : defaults) {
        if (std::find(extra.begin(), extra.end(), option) == extra.end()) {
            args.insert(args.end(), {option, value});
        }
    }
    args.insert(args.end(), extra.begin(), extra.end());
    args_ = std::move(args);
    // The user's own daemon, settings and data stay out of reach.
    env_ = corvane::testing::inheritedEnvironment(
        {"XDG_", "CORVANE_SOCKET=", "HOME="},
        {"HOME=" + d + "/home", "XDG_CONFIG_HOME=" + d + "/config", "XDG_DATA_HOME=" + d + "/share",
         "XDG_STATE_HOME=" + d + "/state", "CORVANE_SOCKET=" + socket_});
    if (when == Start::now) {
        start();
    }
}

void DaemonProcess::start() {
    if (process_) {
        throw std::runtime_error("the daemon runs already");
    }
    corvane::testing::ChildStreams streams;
    streams.inputFromNull = true;
    // Appending keeps the output of earlier runs when the daemon is started again, and both
    // streams share the one descriptor.
    streams.output = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    streams.error = streams.output;
    // The descriptor has to be closed here whether or not the launch succeeds, hence the close on
    // both paths.
    try {
        process_.emplace(args_, env_, streams);
    } catch (...) {
        if (streams.output >= 0) {
            ::close(streams.output);
        }
        throw;
    }
    if (streams.output >= 0) {
        ::close(streams.output);
    }
    awaitSocket();
}

// A destructor's body runs before its members are destroyed, so the daemon is signalled and waited
// for before the temporary directory goes.
DaemonProcess::~DaemonProcess() {
    stop();
}

std::string DaemonProcess::output() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int DaemonProcess::stop() {
    return end(SIGTERM);
}

int DaemonProcess::kill() {
    return end(SIGKILL);
}

int DaemonProcess::end(int signal) {
    // With nothing running, the last status is returned again, so a second stop() or the
    // destructor after kill() does no harm.
    if (!process_) {
        return status_;
    }
    process_->signal(signal);
    status_ = process_->wait(std::chrono::seconds(30));
    process_.reset();
    return status_;
}

std::string DaemonProcess::writeCf32(const std::string& name, uint64_t sampleRate, uint64_t centerHz,
                                     double seconds) const {
    const std::string stem = dir_.path() + "/" + name;
    std::ofstream samples(stem + ".cf32", std::ios::binary);
    const auto count = static_cast<size_t>(static_cast<double>(sampleRate) * seconds);
    // The tone turns by a hundredth of a cycle per sample, so it sits at 1% of the sample rate
    // above the centre: 24 kHz at a rate of 2.4 MHz.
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

// Ready once a connect succeeds; a generous bound for a loaded machine.
void DaemonProcess::awaitSocket() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        // Looking for an exit before each attempt reports a daemon that fails at start-up at once,
        // with its log, instead of after the full minute.
        if (process_->exited()) {
            process_.reset();
            throw std::runtime_error("the daemon ended during start-up:\n" + output());
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address was zeroed and the copy stops one byte short of the array, so the path stays
        // terminated.
        std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
        const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (up) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // When start() was called by the constructor, throwing means that the destructor's body will
    // not run, so the daemon is stopped first. The log read afterwards also holds what it wrote
    // while ending.
    stop();
    throw std::runtime_error("the daemon did not listen on " + socket_ + ":\n" + output());
}

} // namespace corvane::tools::testing
