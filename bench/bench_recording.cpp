// The part writer's per-block work and the recordings store's upkeep. Each measured path runs beside
// its reference in the same run: volk's kernels for the statistics and the conversion, a plain
// write(2) loop on the same file system for the IQ write. BM_AudioRecordBlock runs a whole gated
// audio recording (runner, gate, held audio and writer) and reports its share of one core.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <volk/volk.h>

#include "CorvaneServer/Recording/BlockLevels.hpp"
#include "CorvaneServer/Bulk/WakeStream.hpp"
#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/RecordRunner.hpp"
#include "CorvaneServer/Recording/RecordingFiles.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/Identifiers.hpp"

namespace {

using corvane::server::PartWriter;
using corvane::server::RecordingManifest;
using corvane::server::RecordSource;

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

// ---- One gated audio recording ----

std::int64_t threadCpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A channel's audio frames and telemetry, queued by the benchmark; the runner's thread notes its own
// CPU time at every take, so the benchmark can charge the recording exactly the time its thread ran.
class QueuedAudioSource final : public corvane::server::RecordSource {
public:
    struct Shared {
        std::mutex mutex;
        std::deque<Frame> frames;
        std::deque<corvane::engine::ChannelTelemetry> telemetry;
        corvane::server::WakeStream wake;
        std::atomic<std::int64_t> cpuNs{0};
        std::atomic<bool> drained{false}; // a take found nothing after the last queued frame
    };
    explicit QueuedAudioSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::string captureID() const override { return "cap_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6"; }
    void open() override {}
    corvane::server::WakeStream& wake() override { return shared_->wake; }
    bool next(Frame& into) override {
        std::lock_guard lock(shared_->mutex);
        shared_->cpuNs.store(threadCpuNs(), std::memory_order_relaxed);
        if (shared_->frames.empty()) {
            if (shared_->telemetry.empty())
                shared_->drained.store(true, std::memory_order_release);
            return false;
        }
        into.payload.swap(shared_->frames.front().payload);
        into.sampleStart = shared_->frames.front().sampleStart;
        into.sampleCount = shared_->frames.front().sampleCount;
        into.droppedSamples = 0;
        shared_->frames.pop_front();
        return true;
    }
    std::optional<corvane::engine::ChannelTelemetry> telemetry() override {
        std::lock_guard lock(shared_->mutex);
        if (shared_->telemetry.empty())
            return std::nullopt;
        auto item = shared_->telemetry.front();
        shared_->telemetry.pop_front();
        return item;
    }
    Coverage coverage() override { return Coverage::covered; }
    std::optional<corvane::engine::CaptureSnapshot> snapshot() override {
        corvane::engine::CaptureSnapshot snapshot;
        snapshot.anchor.hostTimeNsAtSampleZero = 1'741'944'605'000'000'000;
        snapshot.anchor.sampleRate = 2'400'000;
        return snapshot;
    }
    std::shared_ptr<corvane::engine::CaptureGapLog> gapLog() override { return nullptr; }
    std::optional<corvane::engine::CaptureLevelPublication> level() override { return std::nullopt; }
    void close() override {}
    void release() override {}

private:
    std::shared_ptr<Shared> shared_;
};

// One gated NFM recording at 48 kHz from a 2.4 MS/s capture: frames of one channel block (16400
// capture samples, 328 audio samples) with a meter reading each, the squelch open 1 s in every
// 4.1 s, with 500 ms of pre-roll and hang, so parts open, fill and close on tmpfs. Each iteration
// queues the argument's number of blocks, pokes the runner once and waits, sleeping, until it has
// taken them all: 1 wakes the loop for every block, as a live channel does; 600 lets it take them
// in a run. The time charged is the runner thread's CPU time. Goal: core_pct (that time over the
// signal's duration) under 1 %.
void BM_AudioRecordBlock(benchmark::State& state) {
    using corvane::server::RecordRunner;
    constexpr std::uint64_t captureRate = 2'400'000;
    constexpr std::uint64_t blockSamples = 16'400;
    constexpr std::size_t audioSamples = blockSamples / 50;
    const auto blocksPerBatch = static_cast<int>(state.range(0));
    constexpr std::int64_t burstPeriod = 600; // blocks
    const auto dir = scratch("record-audio");
    const auto jobID = corvane::engine::JobID().string();
    auto manifest = manifestOf("audio", 48'000);
    manifest.jobID = jobID;
    manifest.mode = "nfm";
    manifest.gate = corvane::server::RecordingGateInfo{"squelch", 500, 500};
    auto writer = std::make_shared<PartWriter>(dir + "/" + jobID, manifest, "cap_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6",
                                               162'550'000);
    auto shared = std::make_shared<QueuedAudioSource::Shared>();
    auto runner = std::make_shared<RecordRunner>(
        RecordRunner::setup(jobID, true, 48'000, captureRate, 0, 0, true, 500, 500, 0),
        std::make_unique<QueuedAudioSource>(shared), writer,
        std::make_shared<corvane::server::RecordingStore>(dir), [] { return std::set<std::string>{}; },
        [](RecordRunner::State, const std::string&, const std::string&) {});
    runner->start();

    const auto audio = noise(audioSamples, 0.3f);
    std::uint64_t at = 0;
    std::int64_t cpuNs = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        std::int64_t before = 0;
        {
            std::lock_guard lock(shared->mutex);
            before = shared->cpuNs.load(std::memory_order_relaxed);
            for (int n = 0; n < blocksPerBatch; ++n) {
                const std::int64_t i = (blocks + n) % burstPeriod;
                const bool open = i >= 100 && i < 250;
                if (i == 100 || i == 250) {
                    corvane::engine::ChannelSquelchTelemetry change;
                    change.open = open;
                    change.time.sampleIndex = at;
                    shared->telemetry.emplace_back(std::in_place_type<corvane::engine::ChannelSquelchTelemetry>,
                                                   change);
                }
                RecordSource::Frame frame;
                frame.sampleStart = at;
                frame.sampleCount = blockSamples;
                frame.payload.resize(audioSamples * sizeof(float));
                std::memcpy(frame.payload.data(), audio.data(), frame.payload.size());
                shared->frames.push_back(std::move(frame));
                at += blockSamples;
                corvane::engine::ChannelMeterTelemetry meter;
                meter.squelchOpen = open;
                meter.time.sampleIndex = at;
                shared->telemetry.emplace_back(std::in_place_type<corvane::engine::ChannelMeterTelemetry>, meter);
            }
            shared->drained.store(false, std::memory_order_relaxed);
        }
        shared->wake.poke();
        while (!shared->drained.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const std::int64_t spent = shared->cpuNs.load(std::memory_order_relaxed) - before;
        cpuNs += spent;
        blocks += blocksPerBatch;
        state.SetIterationTime(static_cast<double>(spent) * 1e-9);
    }
    runner->stop("cancelled");
    while (!runner->tornDown())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double perBlockNs = static_cast<double>(cpuNs) / static_cast<double>(std::max<std::int64_t>(blocks, 1));
    const double blockNs = static_cast<double>(blockSamples) / static_cast<double>(captureRate) * 1e9;
    state.counters["cpu_per_block_us"] = perBlockNs / 1000.0;
    state.counters["core_pct"] = 100.0 * perBlockNs / blockNs;
    state.counters["parts"] = static_cast<double>(writer->manifest().parts.size());
    state.SetItemsProcessed(blocks);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AudioRecordBlock)->Arg(1)->Arg(600)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Reference for BM_AudioRecordBlock/1: the same wake-up of a thread that does nothing with it. Its
// CPU time per wake-up is what the platform charges a loop that sleeps on a WakeStream between
// blocks; BM_AudioRecordBlock/1 less this is the recording's own work.
void BM_WakeStreamRoundTrip(benchmark::State& state) {
    corvane::server::WakeStream wake;
    std::atomic<std::int64_t> cpuNs{0};
    std::atomic<std::uint64_t> woken{0};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        while (!done.load(std::memory_order_acquire)) {
            if (wake.wait(20) == corvane::server::WakeStream::Wait::poked) {
                cpuNs.store(threadCpuNs(), std::memory_order_relaxed);
                woken.fetch_add(1, std::memory_order_release);
            }
        }
    });
    std::int64_t total = 0;
    std::uint64_t seen = 0;
    for (auto _ : state) {
        const std::int64_t before = cpuNs.load(std::memory_order_relaxed);
        wake.poke();
        ++seen;
        while (woken.load(std::memory_order_acquire) < seen)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const std::int64_t spent = cpuNs.load(std::memory_order_relaxed) - before;
        total += spent;
        state.SetIterationTime(static_cast<double>(spent) * 1e-9);
    }
    done.store(true, std::memory_order_release);
    wake.poke();
    waiter.join();
    state.counters["cpu_per_wake_us"] =
        static_cast<double>(total) / 1000.0 / static_cast<double>(std::max<std::uint64_t>(seen, 1));
}
BENCHMARK(BM_WakeStreamRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
