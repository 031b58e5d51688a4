// corv mcp as an agent's client drives it: a child on two pipes, talking to corvaned on a file radio.
// Each call is one tools/call line written and its answer line read back, timed from the write to
// the end of the answer. A plain program: it prints each figure beside its goal and exits 2 on a miss.
//
//   bench_mcp_roundtrip [--calls N]     (default 300 calls of each tool)

#include "DaemonProcess.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// corv mcp on two pipes; lines in, lines out.
class Peer {
public:
    // Starts the child with in as its stdin and out as its stdout, then keeps only the two far
    // ends. Its stderr is inherited, so its messages show up beside the figures.
    Peer(const std::vector<std::string>& env, const std::string& socket) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        // The child must not hold the write end of its own stdin: it would then never see end of
        // file when the destructor closes to_, and waitpid() would hang.
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<std::string> args{CORV_PATH, "mcp", "--socket", socket};
        // posix_spawn wants arrays of char pointers ended by a null. The pointers lead into args
        // and envCopy, so neither may change before the call.
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> envCopy = env;
        std::vector<char*> envp;
        for (auto& e : envCopy) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        // Failure comes back as a nonzero error number rather than through errno. The path is used
        // as given, without a search of PATH.
        if (posix_spawn(&pid_, CORV_PATH, &fa, nullptr, argv.data(), envp.data()) != 0) {
            throw std::runtime_error("could not start corv mcp");
        }
        posix_spawn_file_actions_destroy(&fa);
        // The parent drops the child's ends. With out[1] still open here, read() would never
        // report end of file after the child exits.
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    // The order matters: closing its stdin tells the child to finish, waitpid() collects it, and
    // only then is its output closed, so it can still write while it winds down. No signal is
    // sent, so this waits until the child exits by itself.
    ~Peer() {
        close(to_);
        int status = 0;
        waitpid(pid_, &status, 0);
        close(from_);
    }

    // dump() without an indent gives a single line and escapes newlines inside strings, so the one
    // added here is the only line break and marks the end of the message.
    void send(const Json& msg) {
        const std::string line = msg.dump() + "\n";
        size_t done = 0;
        // A pipe may take only part of a long line, so the rest is written in further rounds.
        while (done < line.size()) {
            const ssize_t n = write(to_, line.data() + done, line.size() - done);
            if (n <= 0) {
                throw std::runtime_error("corv mcp stopped reading");
            }
            done += static_cast<size_t>(n);
        }
    }
    // The next line, or a throw after 60 s.
    Json line() {
        for (;;) {
            // A read can bring less than a line or more than one, so whatever follows the newline
            // stays in buf_ for the next call. With "A\nB" buffered, A is returned and B waits for
            // its end.
            if (auto nl = buf_.find('\n'); nl != std::string::npos) {
                const std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return Json::parse(l);
            }
            pollfd p{from_, POLLIN, 0};
            // The limit applies to each wait for data, so it starts afresh whenever a chunk
            // arrives.
            if (poll(&p, 1, 60'000) <= 0) {
                throw std::runtime_error("no answer from corv mcp in 60 s");
            }
            char chunk[65536];
            const ssize_t n = read(from_, chunk, sizeof chunk);
            if (n <= 0) {
                throw std::runtime_error("corv mcp closed its output");
            }
            buf_.append(chunk, static_cast<size_t>(n));
        }
    }
    // Sends one request under a fresh id and reads until the answer with that id comes. Other
    // lines, such as notifications, are dropped, so only one request may be under way at a time.
    Json request(const std::string& method, Json params) {
        const int id = next_++;
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
        for (;;) {
            Json m = line();
            // value() throws on anything but an object, so the type is checked first. A message
            // without an id compares as null and does not match.
            if (m.is_object() && m.value("id", Json()) == id) {
                return m;
            }
        }
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string buf_;
    int next_ = 1;
};

// Takes p in percent and sorts its own copy, leaving the caller's order alone. The rank is rounded
// down: for 300 values p50 is index 149 (0.5 x 299 = 149.5). The list must not be empty.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p / 100 * static_cast<double>(v.size() - 1))];
}

// Times the calls of one tool; microseconds each.
std::vector<double> timeCalls(Peer& peer, const std::string& tool, const Json& args, int calls) {
    std::vector<double> us;
    us.reserve(static_cast<size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        const Json answer = peer.request("tools/call", {{"name", tool}, {"arguments", args}});
        // The time is taken before the answer is checked, so the check is not in it. Writing and
        // parsing the JSON on this side is.
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        // A call can fail in two ways: a protocol error has no result at all, while a tool's own
        // failure is a result with isError set. Either ends the run, so no failed call counts as a
        // fast one.
        if (!answer.contains("result") || answer["result"].value("isError", false)) {
            throw std::runtime_error(tool + " failed: " + answer.dump().substr(0, 300));
        }
    }
    return us;
}

// Only the median decides the verdict; p90 and the maximum are printed for information.
bool report(const char* what, const std::vector<double>& us, double goalUs) {
    const double p50 = percentile(us, 50);
    const bool ok = p50 < goalUs;
    std::printf("%-10s p50 %8.1f us  p90 %8.1f us  max %8.1f us  (goal: p50 under %.0f us) %s\n", what, p50,
                percentile(us, 90), *std::max_element(us.begin(), us.end()), goalUs, ok ? "ok" : "MISSED");
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    int calls = 300;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0) {
            // Text that is not a number becomes 0 and is raised to 1, which keeps the percentiles
            // from getting an empty list.
            calls = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    // With the signal ignored, writing to a child that has gone fails with an error that send()
    // turns into a throw, instead of killing the bench.
    signal(SIGPIPE, SIG_IGN);
    auto program = corvane::tools::testing::DaemonProcess::program();
    if (!program) {
        std::fprintf(stderr, "bench_mcp_roundtrip: no corvaned (set CORVANED or build it)\n");
        return 1;
    }
    try {
        // Declared before the peer, so the peer is destroyed first and corv mcp ends while its
        // daemon is still up.
        corvane::tools::testing::DaemonProcess daemon(*program);
        const std::string iq = daemon.writeCf32("radio", 2'400'000, 146'000'000, 2.0);
        std::vector<std::string> env(daemon.environment());
        // The child gets the daemon's environment and PATH, nothing else of the caller's.
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "PATH=", 5) == 0) {
                env.emplace_back(*e);
            }
        }
        Peer peer(env, daemon.socketPath());
        peer.request("initialize", {{"protocolVersion", "2025-11-25"},
                                    {"capabilities", Json::object()},
                                    {"clientInfo", {{"name", "bench"}, {"version", "1"}}}});
        // A notification carries no id and gets no answer, so it goes through send(); request()
        // would wait for a reply that never comes. It may only follow the answer to initialize.
        peer.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
        peer.request("tools/call", {{"name", "attach_device"},
                                    {"arguments", {{"kind", "FILE"}, {"path", iq}, {"loop", true}}}});
        timeCalls(peer, "get_state", Json::object(), 20); // warm the connection and the caches
        const auto state = timeCalls(peer, "get_state", Json::object(), calls);
        const auto help = timeCalls(peer, "help", Json::object(), calls);
        std::printf("corv mcp round trips over stdio, %d calls each, corvaned on a file radio\n", calls);
        // Both reports print, whichever fails.
        const bool stateOk = report("get_state", state, 5000);
        const bool helpOk = report("help", help, 1000);
        return stateOk && helpOk ? 0 : 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_mcp_roundtrip: %s\n", e.what());
        return 1;
    }
}
