#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "CorvaneServer/Recording/PlaybackRange.hpp"
#include "CorvaneServer/Recording/SystemPlaybackSink.hpp"
#include "CorvaneServer/Recording/WAVReader.hpp"
#include "EngineCore/AudioSink.hpp"
#include "EngineCore/Identifiers.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::server {

// Plays one WAV part (or a stretch of it) into its own audio sink on a thread of its own, paced in
// real time, until the frames run out or it is stopped; then it calls onEnd once. Made with
// std::make_shared: the thread holds it weakly.
//
// onEnd runs on the engine's own thread and may call stop() there (the store's end routine does);
// stop() from any other thread joins that thread, so its caller must not hold a lock onEnd takes.
class PlaybackEngine : public std::enable_shared_from_this<PlaybackEngine> {
public:
    using EndCallback = std::function<void(const engine::PlaybackID&)>;

    static constexpr std::size_t blockFrames = 960;

    // Opens the part (the reader's errors are thrown), clamps the range to it and makes the sink with
    // a new SinkID, the part's rate, `volume` and `deviceUID`; if that throws, the reader is closed
    // and the error passed on. A factory that returns no sink fails with INTERNAL.
    PlaybackEngine(const engine::PlaybackID& id, std::string path, std::string resourceURI, double volume,
                   const std::optional<std::string>& deviceUID, std::optional<PlaybackRange> range,
                   const PlaybackSinkFactory& makeSink, EndCallback onEnd);
    // Stops and joins like stop(); on the engine's own thread (its last owner let go in onEnd) the
    // finished thread is detached instead.
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    const engine::PlaybackID& id() const noexcept { return id_; }
    const std::string& path() const noexcept { return path_; }
    const std::string& resourceURI() const noexcept { return resourceURI_; }
    std::uint32_t sampleRate() const noexcept { return sampleRate_; }
    // Frames this playback plays: the whole part, or the clamped range.
    std::uint64_t frames() const noexcept { return frames_; }
    double volume() const noexcept { return volume_; }
    const std::optional<PlaybackRange>& range() const noexcept { return range_; }
    const std::shared_ptr<engine::AudioSink>& sink() const noexcept { return sink_; }

    // Starts the playing thread once, through `startThread` (a plain thread when empty); does nothing
    // after stop() or a second time. When no thread can start it throws INTERNAL in words and stays
    // as if never started: stop() then only closes reader and sink.
    void start(const engine::JThreadStart& startThread = {});
    // Sets the pause flag and answers the value it had, in one step.
    bool setPaused(bool paused) noexcept;
    bool paused() const noexcept { return paused_.load(std::memory_order_acquire); }
    // Frames handed to the sink so far, counted from the first frame of this playback.
    std::uint64_t position() const noexcept { return played_.load(std::memory_order_acquire); }
    bool stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }

    // Ends the playback: cancels the thread and, unless the engine already stopped, closes reader and
    // sink once nothing reads or writes them. Later calls do nothing more. Never calls onEnd itself:
    // the thread does as it finishes.
    void stop();

private:
    void play(std::stop_token token);
    // Waits until `deadline`, cut short by a stop, by `stopped` or (when `whilePaused`) by a resume.
    void waitUntil(std::chrono::steady_clock::time_point deadline, const std::stop_token& token,
                   bool whilePaused);
    void closeIO() noexcept;
    void finish() noexcept;

    const engine::PlaybackID id_;
    const std::string path_;
    const std::string resourceURI_;
    std::uint32_t sampleRate_ = 0;
    std::uint64_t frames_ = 0;
    const double volume_;
    const std::optional<PlaybackRange> range_;
    WAVReader reader_;
    std::shared_ptr<engine::AudioSink> sink_;
    const EndCallback onEnd_;

    std::atomic<std::uint64_t> played_{0};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> paused_{false};
    std::atomic<std::thread::id> taskThread_{};
    std::array<float, blockFrames> block_{};

    std::mutex mutex_; // guards thread_, started_ and running_
    std::condition_variable doneCondition_;
    std::jthread thread_;
    bool started_ = false;
    bool running_ = false;

    std::mutex waitMutex_; // only for the waits of the playing thread
    std::condition_variable_any wake_;
};

} // namespace corvane::server
