// The part writer's per-block work and the recordings store's upkeep. Each measured path runs beside
// its reference in the same run: volk's kernels for the statistics and the conversion, a plain
// write(2) loop on the same file system for the IQ write.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <volk/volk.h>

#include "CorvaneServer/Recording/BlockLevels.hpp"
#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/RecordingFiles.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/Identifiers.hpp"

namespace {

using corvane::server::PartWriter;
using corvane::server::RecordingManifest;

// A tmpfs when there is one, so the disk does not set the pace.
std::string scratch(const std::string& name) {
    const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    const auto path = base + "/corvane-bench-" + name + "-" + std::to_string(::getpid());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

std::vector<float> noise(std::size_t count, float scale) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<float> out(count);
    for (auto& v : out)
        v = value(random);
    return out;
}

RecordingManifest manifestOf(const char* kind, std::uint64_t rate) {
    auto m = RecordingManifest::decode("{\"job_id\": \"" + corvane::engine::JobID().string() + "\"}");
    m.kind = kind;
    m.sampleRate = rate;
    m.format = std::string(kind) == "iq" ? "cf32" : "wav-s16";
    return m;
}

// Parts are cut every 64 MiB outside the timing so the file system never fills.
constexpr std::uint64_t partLimit = 64u << 20;

// Runs `append` once an iteration, each adding `bytes` to the open part.
template <typename Append>
void appendLoop(benchmark::State& state, PartWriter& writer, std::uint64_t bytes, Append append) {
    writer.openPart(0);
    std::uint64_t written = 0;
    for (auto _ : state) {
        append();
        written += bytes;
        if (written >= partLimit) {
            state.PauseTiming();
            writer.closePart(0);
            writer.openPart(0);
            written = 0;
            state.ResumeTiming();
        }
    }
    writer.closePart(0);
}

void BM_AppendIQ(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const auto dir = scratch("iq");
    PartWriter writer(dir + "/rec", manifestOf("iq", 2'400'000), "cap_bench", 0);
    const auto block = noise(2 * frames, 0.7f);
    const auto bytes = std::as_bytes(std::span<const float>(block));
    appendLoop(state, writer, bytes.size(), [&] { writer.append(bytes); });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AppendIQ)->Arg(16384);

// The IQ statistics alone, for the comparison with volk's |z|^2.
void BM_IQLevels(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const auto block = noise(2 * frames, 0.7f);
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::server::iqLevels(block.data(), frames));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}
BENCHMARK(BM_IQLevels)->Arg(16384);

// Reference for the IQ statistics: volk's |z|^2 over the same block.
void BM_VolkMagnitudeSquared(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const auto block = noise(2 * frames, 0.7f);
    std::vector<float> out(frames);
    for (auto _ : state) {
        volk_32fc_magnitude_squared_32f(out.data(), reinterpret_cast<const lv_32fc_t*>(block.data()),
                                        static_cast<unsigned>(frames));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}
BENCHMARK(BM_VolkMagnitudeSquared)->Arg(16384);

// Reference for the IQ write: the same blocks through a plain write(2) loop on the same file system.
void BM_PlainWrite(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const auto dir = scratch("plain");
    const auto block = noise(2 * frames, 0.7f);
    const auto size = block.size() * sizeof(float);
    int fd = ::open((dir + "/plain.cf32").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::uint64_t written = 0;
    for (auto _ : state) {
        const auto* data = reinterpret_cast<const char*>(block.data());
        for (std::size_t done = 0; done < size;) {
            const auto n = ::write(fd, data + done, size - done);
            if (n <= 0) {
                state.SkipWithError("write failed");
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        written += size;
        if (written >= partLimit) {
            state.PauseTiming();
            ::close(fd);
            fd = ::open((dir + "/plain.cf32").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            written = 0;
            state.ResumeTiming();
        }
    }
    ::close(fd);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PlainWrite)->Arg(16384);

void BM_AppendAudio(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const auto dir = scratch("audio");
    PartWriter writer(dir + "/rec", manifestOf("audio", 48'000), "cap_bench", 0);
    const auto block = noise(frames, 1.2f); // some beyond full scale, to be clamped
    appendLoop(state, writer, 2 * frames, [&] { writer.append(std::span<const float>(block)); });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AppendAudio)->Arg(4096);

// The conversion with its clamp and statistics alone, for the comparison with volk's.
void BM_AudioConvert(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const auto block = noise(frames, 1.2f);
    std::vector<std::uint8_t> out(2 * frames);
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane::server::convertAudio(block.data(), frames, out.data()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}
BENCHMARK(BM_AudioConvert)->Arg(4096);

// Reference for the audio conversion: volk's float to s16 over the same block.
void BM_VolkConvert16i(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const auto block = noise(frames, 1.0f);
    std::vector<std::int16_t> out(frames);
    for (auto _ : state) {
        volk_32f_s32f_convert_16i(out.data(), block.data(), 32767.0f, static_cast<unsigned>(frames));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}
BENCHMARK(BM_VolkConvert16i)->Arg(4096);

// Retention over a directory of many small finished recordings, none of which has to go.
void BM_Retain(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto dir = scratch("retain");
    for (std::size_t i = 0; i < count; ++i) {
        auto m = manifestOf("audio", 48'000);
        m.startedAtNs = static_cast<std::int64_t>(i);
        m.endedBy = "duration";
        const auto path = dir + "/" + m.jobID;
        std::filesystem::create_directories(path);
        corvane::server::writeManifest(m, path);
    }
    corvane::server::RecordingStore store(dir, corvane::server::RecordingStore::defaultCapBytes, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.retain({}));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Retain)->Arg(10000)->Unit(benchmark::kMillisecond);

// The rewrite of a long recording's manifest, as after each part close.
void BM_ManifestWrite(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto dir = scratch("manifest");
    auto m = manifestOf("audio", 48'000);
    for (std::size_t i = 0; i < count; ++i) {
        corvane::server::RecordingPart part;
        part.part = static_cast<std::int64_t>(i + 1);
        part.file = "2025-03-14_09-30-05_162.550MHz_NFM_" + std::to_string(i + 1) + ".wav";
        part.startSample = i * 2'400'000;
        part.endSample = part.startSample + 2'400'000;
        part.samples = 48'000;
        part.bytes = 96'044;
        part.peakDbfs = -3.5;
        part.meanDbfs = -20.25;
        part.writtenMs = 1000;
        m.parts.push_back(part);
    }
    for (auto _ : state)
        corvane::server::writeManifest(m, dir);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ManifestWrite)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
