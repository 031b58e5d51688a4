#pragma once

#include "TempDir.hpp"
#include "TestProcess.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::tools::testing {

// One call the fake daemon received: its method and request metadata in the order received.
struct FakeCall {
    std::string method;
    std::vector<std::pair<std::string, std::string>> metadata;
    std::string json; // the whole logged line, for extra fields

    // The values of the corvane-client-* keys, in the order received.
    std::vector<std::pair<std::string, std::string>> identity() const;
};

// Tests here name it as one of their own.
using corvane::testing::TempDir;

// The Python fake daemon on a Unix socket in its own temporary directory, started with the given
// arguments (see fake_daemon.py), ready once the constructor returns, killed by the destructor.
class FakeDaemon {
public:
    explicit FakeDaemon(std::vector<std::string> args = {});
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;

    const std::string& socketPath() const { return socket_; }
    std::vector<FakeCall> calls() const;
    std::vector<FakeCall> calls(const std::string& method) const;

private:
    TempDir dir_;
    std::string socket_;
    std::string log_;
    std::optional<corvane::testing::TestProcess> process_;
};

// Runs a program with arguments and extra environment entries, killed when it outlasts the limit;
// its exit status, or -1 when it cannot start.
int runProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
               int limitSeconds);

} // namespace corvane::tools::testing
