// The demo recording generator end to end (interpreter start, synthesis, writing the pair), in a
// fresh directory each run. "realtime" counts seconds of signal made per second of wall time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

int runGenerator(const std::string& seconds, const std::string& stem) {
    std::vector<std::string> words = {
        "/usr/bin/python3", CORVANE_MAKE_DEMO_IQ, "--seconds", seconds, "--out", stem};
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its one line of output would interleave with the benchmark's table.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void BM_DemoGenerator(benchmark::State& state) {
    const auto seconds = static_cast<double>(state.range(0));
    char pattern[] = "/tmp/corvane-bench-demo-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::filesystem::path dir = pattern;
    for (auto _ : state) {
        if (runGenerator(std::to_string(state.range(0)), (dir / "demo").string()) != 0) {
            state.SkipWithError("make-demo-iq failed");
            break;
        }
    }
    std::filesystem::remove_all(dir);
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_DemoGenerator)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
