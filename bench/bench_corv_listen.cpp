// listen's output path: frames as the bulk stream delivers them, written to /dev/null.
#include "internal/cli/tune/ListenCommand.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

using corvane::tools::cli::ListenOutput;

// 100 ms of 48 kHz S16 audio a frame, as the daemon sends it.
std::vector<corvane::v1::Frame> frames() {
    std::vector<corvane::v1::Frame> out(64);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].set_seq(i + 1);
        out[i].mutable_time()->set_sample_index(i * 240000);
        std::string pcm(9600, '\0');
        for (size_t j = 0; j < pcm.size(); ++j) {
            pcm[j] = static_cast<char>((i * 31 + j * 7) & 0xff);
        }
        out[i].set_payload(std::move(pcm));
    }
    return out;
}

void run(benchmark::State& state, bool binary) {
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto input = frames();
    ListenOutput out(fd, nullptr, binary, 48000, "S16");
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& f : input) {
            if (!out.frame(f) || !out.flush()) {
                state.SkipWithError("write failed");
                break;
            }
            bytes += static_cast<int64_t>(f.payload().size());
        }
    }
    state.SetBytesProcessed(bytes); // PCM bytes carried, whatever the encoding
    ::close(fd);
}

void BM_ListenBin(benchmark::State& state) {
    run(state, true);
}
void BM_ListenJSON(benchmark::State& state) {
    run(state, false);
}

} // namespace

BENCHMARK(BM_ListenBin);
BENCHMARK(BM_ListenJSON);
BENCHMARK_MAIN();
