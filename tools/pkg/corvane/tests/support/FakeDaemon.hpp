#pragma once

#include <sys/types.h>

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

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The Python fake daemon on a Unix socket in its own temporary directory, started with the given
// arguments (see fake_daemon.py), ready once the constructor returns, killed by the destructor.
class FakeDaemon {
public:
    explicit FakeDaemon(std::vector<std::string> args = {});
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;

    const std::string& socketPath() const { return socket_; }
    std::vector<FakeCall> calls() const;
    std::vector<FakeCall> calls(const std::string& method) const;

private:
    TempDir dir_;
    std::string socket_;
    std::string log_;
    pid_t pid_ = -1;
};

// Runs a program with arguments and an extra environment entry; its exit status, or -1.
int runProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
               int limitSeconds);

} // namespace corvane::tools::testing
