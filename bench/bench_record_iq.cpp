// Raw IQ recordings end to end inside one process: a file radio paced at its rate hands its blocks
// to an IQ tap, whose frame ring (8 slots of 128 KiB) feeds a record runner and its part writer on
// tmpfs. The capture engine's DSP thread is left out: the file radio's thread plays its part, and
// calls the tap as that thread would.
//
// Figures, each beside its goal:
//   - at 3.2 MS/s and at 10 MS/s (10 minutes each, 15 s with --quick): no ring drops; the longest
//     stall of the loop at a part boundary (a take to the next, around the frame whose end cuts the
//     part, where the part's sidecar and the manifest are written and fsync'd) under what the ring
//     holds; beside them, to tell where drops come from: the longest frame elsewhere, the ring's
//     peak fill, the longest time between two takes and how much of it the loop's thread ran, and
//     the radio's own gaps (after one it delivers its backlog at once);
//   - stopping a recording whose open part holds 1 GB reaches the end of its teardown, after which
//     the job store sets CANCELLED, in under 300 ms;
//   - stopping 10 live recordings one after another, as the job store does at a daemon stop, takes
//     under 2 s;
//   - the job events per second that 32 recordings' 2 s refreshes add (reported, no goal).
// The job-control figures time the runner's own part of each path (its stop, teardown and final
// report); the RPC and the job store add a lookup and a 10 ms teardown poll.
//
// A plain program: it prints each figure beside its goal and exits 2 on a miss.
// Usage: bench_record_iq [--quick] [--seconds N] [--part-ms N] [--dir PATH]

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "CorvaneServer/Bulk/IQFrameTap.hpp"
#include "CorvaneServer/Bulk/WakeStream.hpp"
#include "CorvaneServer/Recording/PartSidecar.hpp"
#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/RecordRunner.hpp"
#include "CorvaneServer/Recording/RecordingManifest.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/Identifiers.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using corvane::server::FrameRing;
using corvane::server::IQFrameTap;
using corvane::server::PartWriter;
using corvane::server::RecordingManifest;
using corvane::server::RecordRunner;
using corvane::server::RecordSource;
using State = RecordRunner::State;

constexpr const char* captureText = "cap_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6";

double msSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct Verdicts {
    bool missed = false;
    void report(const std::string& what, double value, double goal, bool met, const char* unit) {
        std::printf("%-62s %10.3f %-4s goal %8.3f  %s\n", what.c_str(), value, unit, goal, met ? "met" : "MISS");
        std::fflush(stdout);
        missed = missed || !met;
    }
    void note(const std::string& what, double value, const char* unit) {
        std::printf("%-62s %10.3f %-4s\n", what.c_str(), value, unit);
        std::fflush(stdout);
    }
};

// A cf32 file pair of noise at a rate, for the file radio; it loops.
std::string writeSourceFile(const std::string& dir, std::uint64_t rate) {
    const std::string stem = dir + "/source-" + std::to_string(rate);
    std::vector<float> samples(2 * 4 * 1024 * 1024); // 4 Mi complex samples, 32 MiB
    std::mt19937 random(7);
    std::normal_distribution<float> value(0, 0.1f);
    for (auto& v : samples)
        v = value(random);
    std::ofstream(stem + ".cf32", std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    std::ofstream(stem + ".json") << R"({"format": "cf32", "sample_rate": )" << rate
                                  << R"(, "center_hz": 162000000})";
    return stem + ".cf32";
}

// What one measured recording saw, filled on the runner's thread and read after its teardown.
struct LoopStats {
    std::uint64_t partSamples = 0;
    std::uint64_t frames = 0;
    std::uint64_t samples = 0;
    std::uint64_t droppedFrames = 0;
    std::uint64_t boundaries = 0;
    double longestAtBoundaryMs = 0;
    double longestElsewhereMs = 0;
    double longestBetweenTakesMs = 0; // any two calls for a frame, found or not
    double longestBetweenTakesCpuMs = 0; // the loop thread's CPU time within that longest gap
    std::int64_t peakHeld = 0;
    double radioLongestGapMs = 0; // between two blocks of the file radio
    double ringMs = 0;            // what the ring holds, in time
    std::uint64_t loopStallsOverRing = 0;
    std::uint64_t radioStallsOverRing = 0;
};

// The capture IQ source of a record job, over a tap of its own, minus the session's lookups: the
// capture is always covered and anchored. Times each frame's handling: from the take to the next.
class TapSource final : public RecordSource {
public:
    TapSource(std::uint64_t rate, std::shared_ptr<LoopStats> stats)
        : rate_(rate), stats_(std::move(stats)), ring_(std::make_shared<FrameRing>(FrameRing::defaultSlots, 8 * 16384)),
          tap_(std::make_shared<IQFrameTap>(corvane::engine::StreamID(corvane::engine::ULID()), ring_)) {}

    const std::shared_ptr<IQFrameTap>& tap() const { return tap_; }
    const std::shared_ptr<FrameRing>& ring() const { return ring_; }

    std::string captureID() const override { return captureText; }
    void open() override {}
    corvane::server::WakeStream& wake() override { return ring_->poke(); }
    bool next(Frame& into) override {
        // From the teardown on (it closes the source first) the loop is no longer measured.
        const double cpuMs = threadCpuMs();
        if (stats_ && called_ && !closed_) {
            const double ms = msSince(lastCall_);
            if (ms > stats_->longestBetweenTakesMs) {
                stats_->longestBetweenTakesMs = ms;
                stats_->longestBetweenTakesCpuMs = cpuMs - lastCallCpuMs_;
            }
            if (ms > stats_->ringMs)
                ++stats_->loopStallsOverRing;
        }
        called_ = true;
        lastCall_ = Clock::now();
        lastCallCpuMs_ = cpuMs;
        if (lastWasFrame_ && stats_ && !closed_) {
            const double ms = msSince(lastTake_);
            double& longest = lastAtBoundary_ ? stats_->longestAtBoundaryMs : stats_->longestElsewhereMs;
            longest = std::max(longest, ms);
        }
        lastWasFrame_ = false;
        if (stats_)
            stats_->peakHeld = std::max(stats_->peakHeld, ring_->held());
        if (!ring_->pop(popped_))
            return false;
        into.payload.swap(popped_.payload);
        into.sampleStart = popped_.sampleStart;
        into.sampleCount = popped_.sampleCount;
        into.droppedSamples = popped_.droppedSamples;
        if (stats_) {
            ++stats_->frames;
            stats_->samples += popped_.sampleCount;
            stats_->droppedFrames += popped_.lostFrames();
            // The runner cuts a part at the end of the frame that reaches its length.
            if (!partStarted_) {
                partStarted_ = true;
                partStart_ = popped_.sampleStart;
            }
            const std::uint64_t end = popped_.sampleStart + popped_.sampleCount;
            lastAtBoundary_ = stats_->partSamples != 0 && end >= partStart_ + stats_->partSamples;
            if (lastAtBoundary_) {
                ++stats_->boundaries;
                partStart_ = end;
            }
        }
        lastWasFrame_ = true;
        lastTake_ = Clock::now();
        return true;
    }
    std::optional<corvane::engine::ChannelTelemetry> telemetry() override { return std::nullopt; }
    Coverage coverage() override { return Coverage::covered; }
    std::optional<corvane::engine::CaptureSnapshot> snapshot() override {
        corvane::engine::CaptureSnapshot snapshot;
        snapshot.anchor.hostTimeNsAtSampleZero = 1'741'944'605'000'000'000;
        snapshot.anchor.sampleRate = rate_;
        return snapshot;
    }
    std::shared_ptr<corvane::engine::CaptureGapLog> gapLog() override { return nullptr; }
    std::optional<corvane::engine::CaptureLevelPublication> level() override { return std::nullopt; }
    void close() override {
        closed_ = true;
        ring_->poke().finish();
    }
    void release() override {}

private:
    const std::uint64_t rate_;
    const std::shared_ptr<LoopStats> stats_;
    const std::shared_ptr<FrameRing> ring_;
    const std::shared_ptr<IQFrameTap> tap_;
    FrameRing::Popped popped_;
    bool lastWasFrame_ = false;
    bool called_ = false;
    bool closed_ = false;
    double lastCallCpuMs_ = 0;
    Clock::time_point lastCall_;
    bool lastAtBoundary_ = false;
    bool partStarted_ = false;
    std::uint64_t partStart_ = 0;
    Clock::time_point lastTake_;
};

// One IQ recording job's runner, its writer and its file radio.
class Recorder {
public:
    Recorder(const std::string& root, const std::string& sourceFile, std::uint64_t rate, std::int64_t durationMs,
             std::int64_t partMs, bool realtime, std::shared_ptr<LoopStats> stats = nullptr,
             RecordRunner::Timings timings = {})
        : root_(root), jobID_(corvane::engine::JobID().string()), radio_(sourceFile, true, realtime) {
        auto manifest = RecordingManifest::decode("{\"job_id\": \"" + jobID_ + "\"}");
        manifest.kind = "iq";
        manifest.frequencyHz = 162'000'000;
        manifest.sampleRate = rate;
        manifest.format = "cf32";
        writer_ = std::make_shared<PartWriter>(directory(), manifest, captureText, 162'000'000);
        stats_ = stats;
        if (stats)
            stats->ringMs = 8.0 * 16384.0 / static_cast<double>(rate) * 1000.0;
        if (stats)
            stats->partSamples = partMs <= 0 ? 0 : static_cast<std::uint64_t>(partMs) * rate / 1000;
        auto source = std::make_unique<TapSource>(rate, stats);
        tap_ = source->tap();
        ring_ = source->ring();
        runner_ = std::make_shared<RecordRunner>(
            RecordRunner::setup(jobID_, false, 0, rate, durationMs, partMs, false, 0, 0, 0), std::move(source),
            writer_, std::make_shared<corvane::server::RecordingStore>(root), [] { return std::set<std::string>{}; },
            [this](State state, const std::string& detail, const std::string&) {
                std::lock_guard lock(mutex_);
                ++reports_;
                last_ = state;
                lastDetail_ = detail;
            },
            timings);
    }
    ~Recorder() {
        stopRadio();
        if (!runner_->tornDown()) {
            runner_->stop("cancelled");
            waitTornDown(10s);
        }
    }

    std::string directory() const { return root_ + "/" + jobID_; }
    void start() {
        runner_->start();
        radio_.startStreaming(corvane::engine::CaptureID(),
                              [tap = tap_, stats = stats_, last = std::optional<Clock::time_point>()](
                                  const corvane::engine::SampleBuffer& block,
                                  const corvane::engine::SampleTime& at) mutable {
                                  if (stats && last) {
                                      const double ms = msSince(*last);
                                      stats->radioLongestGapMs = std::max(stats->radioLongestGapMs, ms);
                                      if (ms > stats->ringMs)
                                          ++stats->radioStallsOverRing;
                                  }
                                  last = Clock::now();
                                  tap->write(block, at);
                              });
        streaming_ = true;
    }
    void stopRadio() {
        if (streaming_) {
            streaming_ = false;
            radio_.stopStreaming();
        }
    }
    RecordRunner& runner() { return *runner_; }
    PartWriter& writer() { return *writer_; }
    FrameRing& ring() { return *ring_; }
    bool waitTornDown(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!runner_->tornDown()) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    std::int64_t reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::string lastDetail() const {
        std::lock_guard lock(mutex_);
        return lastDetail_;
    }
    State lastState() const {
        std::lock_guard lock(mutex_);
        return last_;
    }
    std::string endedBy() const { return runner_->endedBy(); }
    std::uint64_t bytesOnDisk() const {
        std::error_code error;
        std::uint64_t bytes = 0;
        for (const auto& entry : std::filesystem::directory_iterator(directory(), error))
            if (entry.path().extension() == ".cf32")
                bytes += entry.file_size(error);
        return bytes;
    }
    // Removes the parts already closed (those with a sidecar), so that long runs fit on tmpfs.
    void trimClosedParts() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(directory(), error)) {
            const auto name = entry.path().filename().string();
            if (!name.ends_with(".cf32"))
                continue;
            if (std::filesystem::exists(directory() + "/" + corvane::server::PartSidecar::fileName(name)))
                std::filesystem::remove(entry.path(), error);
        }
    }

private:
    std::string root_;
    std::string jobID_;
    corvane::engine::FilePlaybackDevice radio_;
    std::shared_ptr<PartWriter> writer_;
    std::shared_ptr<IQFrameTap> tap_;
    std::shared_ptr<FrameRing> ring_;
    std::shared_ptr<RecordRunner> runner_;
    std::shared_ptr<LoopStats> stats_;
    bool streaming_ = false;
    mutable std::mutex mutex_;
    std::int64_t reports_ = 0;
    State last_ = State::running;
    std::string lastDetail_;
};

// Closed parts are removed once the recording holds this much, so that 10 minutes fit on tmpfs.
constexpr std::uint64_t trimAbove = 4ull << 30;

void throughput(Verdicts& verdicts, const std::string& root, std::uint64_t rate, int seconds, std::int64_t partMs) {
    const auto source = writeSourceFile(root, rate);
    auto stats = std::make_shared<LoopStats>();
    {
        Recorder recorder(root, source, rate, static_cast<std::int64_t>(seconds) * 1000, partMs, true, stats);
        recorder.start();
        const auto begun = Clock::now();
        while (!recorder.runner().tornDown()) {
            if (trimAbove != 0 && recorder.bytesOnDisk() > trimAbove)
                recorder.trimClosedParts();
            std::this_thread::sleep_for(200ms);
            if (msSince(begun) > (seconds + 30) * 1000.0)
                throw std::runtime_error("the recording did not end by its duration");
        }
        recorder.stopRadio();
        const auto manifest = recorder.writer().manifest();
        const std::uint64_t droppedGaps = manifest.droppedGaps().count;
        const std::string at = std::to_string(rate / 100'000 / 10.0).substr(0, rate >= 10'000'000 ? 4 : 3);
        const double ringMs = 8.0 * 16384.0 / static_cast<double>(rate) * 1000.0;
        std::printf("-- %s MS/s for %d s, parts of %lld ms: %llu frames, %llu parts, ended \"%s\"\n", at.c_str(),
                    seconds, static_cast<long long>(partMs), static_cast<unsigned long long>(stats->frames),
                    static_cast<unsigned long long>(manifest.parts.size()), recorder.lastDetail().c_str());
        // Frames lost while the runner read (the radio keeps writing into the ring after the teardown).
        const std::uint64_t lost = stats->droppedFrames;
        const double lostMs = static_cast<double>(lost) * 16384.0 / static_cast<double>(rate) * 1000;
        verdicts.report(at + " MS/s: frames dropped by the ring (" + std::to_string(static_cast<long long>(lostMs)) +
                            " ms)",
                        static_cast<double>(lost), 0, lost == 0, "");
        verdicts.report(at + " MS/s: drop gaps in the manifest", static_cast<double>(droppedGaps), 0, droppedGaps == 0,
                        "");
        verdicts.report(at + " MS/s: longest stall at a part boundary (" + std::to_string(stats->boundaries) + ")",
                        stats->longestAtBoundaryMs, ringMs, stats->longestAtBoundaryMs < ringMs, "ms");
        verdicts.note(at + " MS/s: longest frame elsewhere", stats->longestElsewhereMs, "ms");
        verdicts.note(at + " MS/s: ring's peak fill (of 8 frames)", static_cast<double>(stats->peakHeld), "");
        verdicts.note(at + " MS/s: longest time between two takes of the loop", stats->longestBetweenTakesMs, "ms");
        verdicts.note(at + " MS/s:   of which the loop thread ran", stats->longestBetweenTakesCpuMs, "ms");
        verdicts.note(at + " MS/s: longest gap between two blocks of the radio", stats->radioLongestGapMs, "ms");
        // A drop needs one side away for longer than the ring holds: the radio (it then delivers its
        // backlog at once) or the loop.
        verdicts.note(at + " MS/s: radio gaps longer than the ring (" + std::to_string(ringMs).substr(0, 5) + " ms)",
                      static_cast<double>(stats->radioStallsOverRing), "");
        verdicts.note(at + " MS/s: loop gaps longer than the ring", static_cast<double>(stats->loopStallsOverRing), "");
    }
    std::filesystem::remove(source);
    std::filesystem::remove(source.substr(0, source.size() - 5) + ".json");
}

// A recording with one open part of 1 GB (written flat out), then stopped as CancelJob stops it.
void cancelLargePart(Verdicts& verdicts, const std::string& root) {
    constexpr std::uint64_t rate = 10'000'000;
    const auto source = writeSourceFile(root, rate);
    {
        Recorder recorder(root, source, rate, 0, 0, false);
        recorder.start();
        const auto begun = Clock::now();
        for (;;) {
            if (recorder.bytesOnDisk() >= (1ull << 30))
                break;
            if (msSince(begun) > 120'000)
                throw std::runtime_error("the open part did not reach 1 GB in 2 minutes");
            std::this_thread::sleep_for(20ms);
        }
        // CancelJob stops the runner and, once its teardown is done (polled every 10 ms), sets
        // CANCELLED: the time to the teardown's end is the runner's share.
        const auto asked = Clock::now();
        recorder.runner().stop("cancelled");
        if (!recorder.waitTornDown(10s))
            throw std::runtime_error("the stopped recording did not finish its teardown");
        const double ms = msSince(asked);
        verdicts.report("stop with a 1 GB open part to its teardown's end", ms, 300, ms < 300, "ms");
        std::printf("  the manifest ends with \"%s\"\n", recorder.endedBy().c_str());
        recorder.stopRadio();
    }
    std::filesystem::remove(source);
    std::filesystem::remove(source.substr(0, source.size() - 5) + ".json");
}

// Ten live recordings stopped one after another, each waited for with the job store's 10 ms poll.
void stopTen(Verdicts& verdicts, const std::string& root) {
    constexpr std::uint64_t rate = 3'200'000;
    const auto source = writeSourceFile(root, rate);
    {
        std::vector<std::unique_ptr<Recorder>> recorders;
        for (int i = 0; i < 10; ++i)
            recorders.push_back(std::make_unique<Recorder>(root, source, rate, 0, 2000, true));
        for (auto& recorder : recorders)
            recorder->start();
        std::this_thread::sleep_for(3s);
        const auto asked = Clock::now();
        for (auto& recorder : recorders) {
            recorder->runner().stop("restart");
            const auto deadline = Clock::now() + 10s;
            while (!recorder->runner().tornDown() && Clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
        }
        const double ms = msSince(asked);
        verdicts.report("stop of 10 live recordings, one after another", ms, 2000, ms < 2000, "ms");
    }
    std::filesystem::remove(source);
    std::filesystem::remove(source.substr(0, source.size() - 5) + ".json");
}

// 32 live recordings at a low rate, their status reports counted over a window.
void refreshes(Verdicts& verdicts, const std::string& root, int seconds) {
    constexpr std::uint64_t rate = 250'000;
    const auto source = writeSourceFile(root, rate);
    {
        std::vector<std::unique_ptr<Recorder>> recorders;
        for (int i = 0; i < 32; ++i)
            recorders.push_back(std::make_unique<Recorder>(root, source, rate, 0, 0, true));
        for (auto& recorder : recorders)
            recorder->start();
        std::this_thread::sleep_for(3s);
        std::int64_t before = 0;
        for (auto& recorder : recorders)
            before += recorder->reports();
        const auto from = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::int64_t after = 0;
        for (auto& recorder : recorders)
            after += recorder->reports();
        const double perSecond = static_cast<double>(after - before) / (msSince(from) / 1000.0);
        verdicts.note("job events per second from 32 recordings' refreshes", perSecond, "/s");
    }
    std::filesystem::remove(source);
    std::filesystem::remove(source.substr(0, source.size() - 5) + ".json");
}

std::string scratchRoot(const std::string& given) {
    std::string base = given;
    if (base.empty())
        base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    const auto path = base + "/corvane-bench-record-iq-" + std::to_string(::getpid());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    bool quick = false;
    int seconds = 600;
    std::int64_t partMs = 10'000;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            quick = true;
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::stoi(argv[++i]);
        } else if (arg == "--part-ms" && i + 1 < argc) {
            partMs = std::stoll(argv[++i]);
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bench_record_iq [--quick] [--seconds N] [--part-ms N] [--dir PATH]\n");
            return 1;
        }
    }
    if (quick) {
        seconds = std::min(seconds, 15);
        partMs = std::min<std::int64_t>(partMs, 2000);
    }
    Verdicts verdicts;
    std::string root;
    try {
        root = scratchRoot(dir);
        for (const std::uint64_t rate : {3'200'000ull, 10'000'000ull})
            throughput(verdicts, root, rate, seconds, partMs);
        cancelLargePart(verdicts, root);
        stopTen(verdicts, root);
        refreshes(verdicts, root, quick ? 6 : 20);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_record_iq: %s\n", error.what());
        if (!root.empty())
            std::filesystem::remove_all(root);
        return 1;
    }
    std::filesystem::remove_all(root);
    return verdicts.missed ? 2 : 0;
}
