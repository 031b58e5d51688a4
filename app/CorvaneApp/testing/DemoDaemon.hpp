#pragma once

// What the tests against a real corvaned share: the demo recording made by scripts/make-demo-iq,
// programs run beside the daemon with their output kept, and the app log read back by its lines.

#include "DaemonProcess.hpp"
#include "TestEnvironment.hpp"
#include "TestProcess.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::app::testing {

inline std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The app log's messages, without their time stamps, in order.
inline std::vector<std::string> messages(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(fileText(path));
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        out.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return out;
}

inline std::size_t countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// The index of the first line at or after from that starts with prefix; lines.size() when none.
inline std::size_t find(const std::vector<std::string>& lines, const std::string& prefix,
                        std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].starts_with(prefix)) {
            return i;
        }
    }
    return lines.size();
}

// Runs a program with the daemon's HOME, XDG directories and socket and the Python stubs on
// PYTHONPATH, then added; its exit status (-1 when it cannot start), its output and errors in *out.
inline int runBeside(const corvane::tools::testing::DaemonProcess& daemon,
                     const std::vector<std::string>& args, std::string* out, std::chrono::milliseconds limit,
                     const std::vector<std::string>& added = {}) {
    static int runs = 0;
    const std::string path = daemon.dir() + "/out-" + std::to_string(runs++);
    std::vector<std::string> env = corvane::testing::pythonStubsEnvironment();
    std::erase_if(env, [](const std::string& e) {
        return e.starts_with("HOME=") || e.starts_with("XDG_") || e.starts_with("CORVANE_SOCKET=");
    });
    for (const auto& e : daemon.environment()) {
        if (e.starts_with("HOME=") || e.starts_with("XDG_") || e.starts_with("CORVANE_SOCKET=")) {
            env.push_back(e);
        }
    }
    env.insert(env.end(), added.begin(), added.end());
    corvane::testing::ChildStreams streams;
    streams.inputFromNull = true;
    streams.output = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    streams.error = streams.output;
    int status = -1;
    try {
        corvane::testing::TestProcess child(args, env, streams);
        ::close(streams.output);
        status = child.wait(limit);
    } catch (const std::exception&) {
        ::close(streams.output);
    }
    if (out != nullptr) {
        *out = fileText(path);
    }
    return status;
}

// The demo recording of `seconds` s as <stem>.cf32 and <stem>.json; make-demo-iq's exit status.
inline int makeDemoRecording(const corvane::tools::testing::DaemonProcess& daemon,
                             const std::string& makeDemoIQ, const std::string& stem,
                             const std::string& seconds, std::string* out = nullptr) {
    using namespace std::chrono_literals;
    return runBeside(daemon, {"/usr/bin/python3", makeDemoIQ, "--seconds", seconds, "--out", stem}, out,
                     120s);
}

// Starts a program that prints the port it listens on as its first line (fake-rtltcp --port 0)
// into *process; that line, empty when it printed none.
inline std::string startPrintingPort(std::unique_ptr<corvane::testing::TestProcess>* process,
                                     const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    *process =
        std::make_unique<corvane::testing::TestProcess>(args, corvane::testing::inheritedEnvironment({}, {}),
                                                        corvane::testing::ChildStreams{true, out[1], -1});
    ::close(out[1]);
    std::string port;
    for (char c; ::read(out[0], &c, 1) == 1 && c != '\n';) {
        port.push_back(c);
    }
    ::close(out[0]);
    return port;
}

} // namespace corvane::app::testing
