// An independent client in another language against our generated server code: the Python
// stubs of the same schema call a C++ stub server over a Unix socket, and Python's JSON mapping of
// the round-trip fixtures must agree with ours.

#include "PeerStubServer.hpp"
#include "RoundTripCases.hpp"

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "corvane-peer-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed for " + pattern);
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One line per fixture: name, message type, binary (hex) and our JSON, tab-separated. Our JSON
// has no raw tabs or newlines: the mapping escapes them inside strings.
void writeFixtures(const fs::path& file) {
    std::ofstream out(file);
    for (const auto& c : corvane::prototest::roundTripCases()) {
        auto decoded = corvane::prototest::decodeInput(c);
        ASSERT_NE(decoded, nullptr) << c.name;
        std::string json;
        ASSERT_TRUE(google::protobuf::util::MessageToJsonString(*decoded, &json).ok()) << c.name;
        out << c.name << '\t' << c.typeName << '\t' << hex(decoded->SerializeAsString()) << '\t' << json
            << '\n';
    }
    ASSERT_TRUE(out.good());
}

// Runs the client with its own argument vector and the generated Python stubs on its path;
// returns the exit status (128 + signal when killed), or -1 when it cannot start.
int runPythonClient(const std::vector<std::string>& args, std::chrono::seconds limit) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("PYTHONPATH=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back(std::string("PYTHONPATH=") + CORVANE_PROTO_PYTHON_DIR);
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        return -1;
    }
    auto reaped = std::async(std::launch::async, [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    });
    if (reaped.wait_for(limit) != std::future_status::ready) {
        ::kill(pid, SIGKILL);
    }
    const int status = reaped.get();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Peer, PythonClientTalksToOurServerAndAgreesOnJson) {
    TempDir dir;
    const std::string socket = (dir.path() / "s.sock").string();
    ASSERT_LE(socket.size(), 107u) << "a unix: path holds at most 107 bytes: " << socket;
    const fs::path fixtures = dir.path() / "fixtures.tsv";
    writeFixtures(fixtures);

    corvane::prototest::PeerStubServer server("unix:" + socket);
    const int status =
        runPythonClient({"/usr/bin/python3", CORVANE_PEER_CLIENT, "unix:" + socket, fixtures.string(),
                         std::to_string(corvane::prototest::kLargeTextBytes)},
                        120s);
    EXPECT_EQ(status, 0) << "the Python client reported failures above (status " << status << ")";
}

} // namespace
