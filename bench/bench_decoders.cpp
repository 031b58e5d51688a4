// The decoder host's per-job costs: a registry scan over 50 decoder directories (every StartJob
// scans), and a live job's feeding of 48 kHz audio from its frame source into a plug-in's pipe
// against a bare write/read of the same frames.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneServer/Bulk/AudioFrameSource.hpp"
#include "CorvaneServer/Decoders/ContinuousFeed.hpp"
#include "CorvaneServer/Decoders/DecoderRegistry.hpp"
#include "CorvaneServer/Decoders/PluginFraming.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/SampleBuffer.hpp"

namespace {

namespace fs = std::filesystem;

struct DecoderTree {
    fs::path root;
    explicit DecoderTree(int decoders) {
        char pattern[] = "/tmp/corvane-bench-dec-XXXXXX";
        root = ::mkdtemp(pattern);
        for (int i = 0; i < decoders; ++i) {
            const fs::path dir = root / ("dec" + std::to_string(i));
            fs::create_directories(dir);
            ::chmod(dir.c_str(), 0700);
            std::ofstream(dir / "manifest.json")
                << R"({"name":"d)" << i
                << R"(","executable":"/bin/cat","recipe":{"frequencies_hz":[144390000]},"input":{"mode":"CONTINUOUS"}})";
            ::chmod((dir / "manifest.json").c_str(), 0600);
        }
    }
    ~DecoderTree() { fs::remove_all(root); }
};

void BM_RegistryScan(benchmark::State& state) {
    corvane::engine::setLogLevel(spdlog::level::off);
    const DecoderTree tree(static_cast<int>(state.range(0)));
    const corvane::server::DecoderRegistry registry({tree.root.string()}, {});
    for (auto _ : state) {
        auto found = registry.scan();
        benchmark::DoNotOptimize(found);
        if (found.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("not every decoder was listed");
    }
}
BENCHMARK(BM_RegistryScan)->Arg(50)->Unit(benchmark::kMillisecond);

constexpr int kBlock = 1024;       // audio samples per channel block
constexpr int kBlocksPerRun = 470; // about 10 s of 48 kHz audio

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
        ::fcntl(write, F_SETFL, ::fcntl(write, F_GETFL) | O_NONBLOCK);
    }
    ~Pipe() {
        ::close(read);
        ::close(write);
    }
};

// Empties the pipe until the writer closes it.
std::thread emptying(int fd) {
    return std::thread([fd] {
        char sink[65536];
        while (::read(fd, sink, sizeof sink) > 0) {
        }
    });
}

void BM_DecodeFeed(benchmark::State& state) {
    std::vector<float> block(kBlock, 0.25f);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Pipe pipe;
        std::thread reader = emptying(pipe.read);
        corvane::server::AudioFrameSource audio(240'000, 48'000, corvane::engine::AudioTap::audio);
        corvane::server::ContinuousFeed feed("plug_bench");
        corvane::server::AudioFrameSource::Frame frame;
        for (int i = 0; i < kBlocksPerRun; ++i) {
            audio.sink()->write(
                corvane::engine::SampleBuffer{block.data(), kBlock, corvane::engine::SampleFormat::f32},
                corvane::engine::SampleTime{corvane::engine::CaptureID(),
                                            static_cast<std::uint64_t>(i) * 5 * kBlock});
            while (audio.next(false, frame)) {
                const auto* out = feed.take(frame, "cap_bench", true);
                const std::string framed = corvane::server::delimitedBytes(*out);
                if (corvane::server::writeDelimited(pipe.write, framed, std::chrono::seconds(2)) ==
                    corvane::server::PluginWrite::written)
                    feed.delivered();
                bytes += static_cast<std::int64_t>(framed.size());
            }
        }
        ::close(pipe.write);
        pipe.write = -1;
        reader.join();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeFeed)->Unit(benchmark::kMillisecond);

// The same audio as bare write/read of raw float frames.
void BM_DecodeFeedBare(benchmark::State& state) {
    std::vector<float> block(kBlock, 0.25f);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Pipe pipe;
        ::fcntl(pipe.write, F_SETFL, ::fcntl(pipe.write, F_GETFL) & ~O_NONBLOCK);
        std::thread reader = emptying(pipe.read);
        for (int i = 0; i < kBlocksPerRun; ++i) {
            const ssize_t n = ::write(pipe.write, block.data(), block.size() * sizeof(float));
            bytes += n > 0 ? n : 0;
        }
        ::close(pipe.write);
        pipe.write = -1;
        reader.join();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeFeedBare)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
