/*
 * Starts a Python fake of the daemon as a child process and reads back the calls it received. Two
 * channels link the sides: a pipe that carries the child's output only until it reports ready, and
 * a log file in the temporary directory that holds one JSON object a line. The log is read afresh
 * at each request, so a result covers what had been written by then.
 */
#include "FakeDaemon.hpp"

#include "TestEnvironment.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace corvane::tools::testing {

std::vector<std::pair<std::string, std::string>> FakeCall::identity() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& kv : metadata) {
        if (kv.first.rfind("corvane-client-", 0) == 0) {
            out.push_back(kv);
        }
    }
    return out;
}

FakeDaemon::FakeDaemon(std::vector<std::string> args)
    : socket_(dir_.path() + "/d.sock"), log_(dir_.path() + "/calls.jsonl") {
    int fds[2];
    // Close-on-exec keeps both ends from leaking into other children; the end this child needs is
    // handed over through streams.output.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    std::vector<std::string> argv = {
        "/usr/bin/python3", CORV_FAKE_DAEMON, "--socket", socket_, "--log", log_};
    argv.insert(argv.end(), args.begin(), args.end());
    corvane::testing::ChildStreams streams;
    streams.output = fds[1];
    try {
        process_.emplace(argv, corvane::testing::pythonStubsEnvironment(), streams);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    // Ready when it prints "ready"; a generous bound for a loaded machine.
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got.find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits a second at most, so the 60-second bound is looked at again even when the child
        // stays silent.
        if (::poll(&p, 1, 1000) <= 0) {
            continue;
        }
        char buf[256];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        // Zero is end of file. It comes once no process holds the write end, and ours is closed
        // already, so a child that dies early is reported without waiting out the bound.
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (got.find("ready\n") == std::string::npos) {
        process_.reset();
        throw std::runtime_error("the fake daemon did not start");
    }
}

std::vector<FakeCall> FakeDaemon::calls() const {
    std::vector<FakeCall> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
        // With exceptions off, a line that does not parse, such as one still being written, comes
        // back discarded and is skipped.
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
    return corvane::testing::runToEnd(args, corvane::testing::pythonStubsEnvironment(extraEnv),
                                      std::chrono::seconds(limitSeconds));
}

} // namespace corvane::tools::testing
