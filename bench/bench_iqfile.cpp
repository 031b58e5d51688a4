// IQ file radio and rtl_tcp reader throughput. Targets: a flat-out cf32 file radio within 1.5x of a
// plain read() loop over the same 128 KiB blocks from page cache; a flat-out cu8 file radio at
// 500 M samples/s or more, conversion included; the rtl_tcp reader, fed over loopback by the fake
// server, at 500 MB/s or more on one core.

#include <atomic>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/Devices/RTLTCPDevice.hpp"
#include "FakeRTLTCPServer.hpp"

namespace {

using corvane::engine::CaptureID;
using corvane::engine::FilePlaybackDevice;
using corvane::engine::RTLTCPDevice;
using corvane::engine::SampleBuffer;
using corvane::engine::SampleTime;

constexpr std::size_t fileBytes = 64 << 20;
constexpr std::size_t blockBytes = 128 << 10;

// A recording pair in a fresh directory, read once so it sits in the page cache.
class Recording {
public:
    explicit Recording(const char* extension) {
        std::string pattern = "/tmp/corvane-bench-XXXXXX";
        dir_ = ::mkdtemp(pattern.data());
        samples_ = dir_ + "/rec." + extension;
        std::vector<char> bytes(fileBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7);
        std::ofstream(samples_, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(dir_ + "/rec.json") << R"({"format": "cf32", "sample_rate": 2400000, "center_hz": 1})";
        std::ifstream(samples_, std::ios::binary)
            .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~Recording() { std::filesystem::remove_all(dir_); }
    const std::string& samples() const { return samples_; }

private:
    std::string dir_;
    std::string samples_;
};

// Counts delivered samples and lets the benchmark wait for a target.
struct Counter {
    std::mutex mutex;
    std::condition_variable reached;
    std::uint64_t samples = 0;
    std::uint64_t target = 0;

    void add(std::uint64_t n) {
        std::lock_guard guard(mutex);
        samples += n;
        if (samples >= target)
            reached.notify_all();
    }
    void waitFor(std::uint64_t n) {
        std::unique_lock guard(mutex);
        target = n;
        reached.wait(guard, [&] { return samples >= target; });
    }
};

void BM_PlainReadCF32(benchmark::State& state) {
    const Recording recording("cf32");
    const int fd = ::open(recording.samples().c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> block(blockBytes);
    for (auto _ : state) {
        ssize_t n = ::read(fd, block.data(), block.size());
        if (n <= 0) {
            ::lseek(fd, 0, SEEK_SET);
            n = ::read(fd, block.data(), block.size());
        }
        benchmark::DoNotOptimize(block.data());
        state.SetBytesProcessed(state.bytes_processed() + n);
    }
    ::close(fd);
}
BENCHMARK(BM_PlainReadCF32);

// Each iteration plays 64 MiB worth of cf32 output, looping over the file.
void fileRadio(benchmark::State& state, const char* extension) {
    const Recording recording(extension);
    const std::uint64_t perIteration = fileBytes / 8;
    for (auto _ : state) {
        Counter counter;
        FilePlaybackDevice device(recording.samples(), true, false);
        device.startStreaming(CaptureID(), [&](const SampleBuffer& block, const SampleTime&) {
            benchmark::DoNotOptimize(block.base);
            counter.add(static_cast<std::uint64_t>(block.count));
        });
        counter.waitFor(perIteration);
        device.stopStreaming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * perIteration));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * perIteration * 8));
}

void BM_FileRadioCF32(benchmark::State& state) {
    fileRadio(state, "cf32");
}
void BM_FileRadioCU8(benchmark::State& state) {
    fileRadio(state, "cu8");
}
BENCHMARK(BM_FileRadioCF32)->UseRealTime();
BENCHMARK(BM_FileRadioCU8)->UseRealTime();

// The reader draining a looping loopback stream; each iteration is 64 MiB of cu8.
void BM_RTLTCPReader(benchmark::State& state) {
    corvane::engine::testing::FakeRTLTCPServer::Options options;
    options.samples.assign(1 << 20, '\x80');
    corvane::engine::testing::FakeRTLTCPServer server(options);
    RTLTCPDevice device("127.0.0.1", server.port());
    device.open();
    Counter counter;
    device.startStreaming(CaptureID(), [&](const SampleBuffer& block, const SampleTime&) {
        counter.add(static_cast<std::uint64_t>(block.count));
    });
    const std::uint64_t perIteration = fileBytes / 2;
    std::uint64_t goal = 0;
    for (auto _ : state)
        counter.waitFor(goal += perIteration);
    device.close();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}
BENCHMARK(BM_RTLTCPReader)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
