// Playback pacing: a ten-minute part, written by the part writer, played in real time into a sink that
// only counts. At every block the sink compares the frames handed over with the time since the first
// block times the part's rate: the lead just after a block and the lag just before it must both stay
// within one 960-frame block. A plain program: it prints each figure beside its goal and exits 2 on a
// miss.
//
//   bench_playback_pacing [--quick]     (--quick plays a 20-second part, for a look at the numbers)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/PlaybackEngine.hpp"
#include "EngineCore/AudioSink.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/Identifiers.hpp"

namespace {

using corvane::server::PartWriter;
using corvane::server::PlaybackEngine;
using corvane::server::RecordingManifest;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t rate = 48'000;
constexpr double block = PlaybackEngine::blockFrames;

// Notes when each block came and how many frames had gone before it; only the playing thread writes,
// and the notes are read once its end has been signalled under the mutex.
class PacingSink final : public corvane::engine::AudioSink {
public:
    struct Block {
        Clock::time_point at;
        std::uint64_t before = 0; // frames handed over before this block
        std::uint64_t frames = 0;
    };

    // Room for every block, so write() never allocates.
    explicit PacingSink(std::uint64_t frames) { blocks_.reserve(frames / PlaybackEngine::blockFrames + 1); }

    corvane::engine::SinkID id() const override { return id_; }
    corvane::engine::AudioTap tap() const override { return corvane::engine::AudioTap::audio; }
    void write(corvane::engine::SampleBuffer samples, const corvane::engine::SampleTime&) noexcept override {
        const auto count = static_cast<std::uint64_t>(samples.count);
        if (blocks_.size() < blocks_.capacity())
            blocks_.push_back({Clock::now(), frames_, count});
        frames_ += count;
    }
    void flush() override {}
    void close() override {}

    std::uint64_t frames() const { return frames_; }
    const std::vector<Block>& blocks() const { return blocks_; }

private:
    const corvane::engine::SinkID id_;
    std::uint64_t frames_ = 0;
    std::vector<Block> blocks_;
};

// The blocks against the playback's own clock. Its origin is not visible from outside, but no block
// goes out before its time, so the earliest block (the least of at - before / rate) marks it to within
// the thread's best wake-up. From there, each block's lag is how far elapsed x rate had run ahead of
// the frames handed over, and its lead how far the frames ran ahead once it was handed over.
struct Pacing {
    std::vector<double> lags; // sorted
    double maxLead = 0;
    double startMs = 0; // from start() to the first block

    explicit Pacing(const std::vector<PacingSink::Block>& blocks, Clock::time_point started) {
        if (blocks.empty())
            return;
        auto origin = blocks.front().at;
        for (const auto& b : blocks)
            origin = std::min(origin, b.at - std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(static_cast<double>(b.before) / rate)));
        for (const auto& b : blocks) {
            const double due = std::chrono::duration<double>(b.at - origin).count() * rate;
            lags.push_back(due - static_cast<double>(b.before));
            maxLead = std::max(maxLead, static_cast<double>(b.before + b.frames) - due);
        }
        std::sort(lags.begin(), lags.end());
        startMs = std::chrono::duration<double, std::milli>(blocks.front().at - started).count();
    }
    // The lag at quantile q (0...1) of all blocks.
    double lag(double q) const {
        return lags.empty() ? 0 : lags[static_cast<std::size_t>(q * static_cast<double>(lags.size() - 1))];
    }
};

// A part of `seconds` of a slow ramp, written through the part writer on a tmpfs when there is one.
std::string writePart(const std::string& root, std::uint64_t seconds) {
    auto manifest =
        RecordingManifest::decode("{\"job_id\": \"" + corvane::engine::JobID().string() + "\"}");
    manifest.sampleRate = rate;
    manifest.format = "wav-s16";
    const auto directory = root + "/" + manifest.jobID;
    PartWriter writer(directory, std::move(manifest), "cap_pacing", 0);
    writer.noteAnchor({0, rate, 0}, "cap_pacing", 0);
    writer.openPart(0);
    std::vector<float> audio(4'800);
    for (std::uint64_t at = 0; at < seconds * rate; at += audio.size()) {
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = static_cast<float>((at + i) % 1000) / 1000.0f - 0.5f;
        writer.append(std::span<const float>(audio));
    }
    writer.finish("duration", seconds * rate);
    if (const auto failure = writer.writeFailure())
        throw std::runtime_error(*failure);
    const auto parts = writer.manifest().parts;
    if (parts.size() != 1)
        throw std::runtime_error("the writer left " + std::to_string(parts.size()) + " parts");
    return directory + "/" + parts.front().file;
}

struct Verdicts {
    bool missed = false;
    void report(const std::string& what, double value, double goal, bool met, const char* unit) {
        std::printf("%-54s %12.1f %-7s goal %10.1f  %s\n", what.c_str(), value, unit, goal, met ? "met" : "MISS");
        std::fflush(stdout);
        missed = missed || !met;
    }
};

void play(Verdicts& verdicts, std::uint64_t seconds, const std::string& root) {
    const auto path = writePart(root, seconds);
    std::mutex mutex;
    std::condition_variable endCondition;
    bool ended = false;
    const auto sink = std::make_shared<PacingSink>(seconds * rate);
    auto engine = std::make_shared<PlaybackEngine>(
        corvane::engine::PlaybackID(), path, "", 1.0, std::nullopt, std::nullopt,
        [&sink](const corvane::engine::SinkID&, std::uint32_t, double, const std::optional<std::string>&) {
            return sink;
        },
        [&](const corvane::engine::PlaybackID&) {
            {
                std::lock_guard lock(mutex);
                ended = true;
            }
            endCondition.notify_all();
        });
    if (engine->frames() != seconds * rate)
        throw std::runtime_error("the part holds " + std::to_string(engine->frames()) + " frames");
    std::printf("playing %llu s at %u Hz (%llu frames) from %s\n", static_cast<unsigned long long>(seconds),
                rate, static_cast<unsigned long long>(engine->frames()), path.c_str());
    std::fflush(stdout);

    const auto started = Clock::now();
    engine->start();
    {
        std::unique_lock lock(mutex);
        endCondition.wait(lock, [&] { return ended; });
    }
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    engine->stop();

    verdicts.report("frames handed to the sink", static_cast<double>(sink->frames()),
                    static_cast<double>(seconds * rate), sink->frames() == seconds * rate, "frames");
    const Pacing pacing(sink->blocks(), started);
    verdicts.report("largest lead over elapsed x rate, after a block", pacing.maxLead, block,
                    pacing.maxLead <= block, "frames");
    verdicts.report("largest lag behind elapsed x rate, before a block", pacing.lag(1), block,
                    pacing.lag(1) <= block, "frames");
    std::printf("lag before a block: median %.1f, 99th percentile %.1f, 99.9th %.1f frames over %zu blocks\n",
                pacing.lag(0.5), pacing.lag(0.99), pacing.lag(0.999), pacing.lags.size());
    std::printf("first block %.3f ms after start()\n", pacing.startMs);
    std::printf("played in %.3f s, the part's %llu s and the end's 0.25 s tail\n", took,
                static_cast<unsigned long long>(seconds));
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    const auto root = base + "/corvane-bench-pacing-" + std::to_string(::getpid());
    Verdicts verdicts;
    int status = 0;
    try {
        play(verdicts, quick ? 20 : 600, root);
        status = verdicts.missed ? 2 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_playback_pacing: %s\n", error.what());
        status = 1;
    }
    std::filesystem::remove_all(root);
    return status;
}
