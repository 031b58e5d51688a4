/*
 * Feeds one part's float samples to a sink in blocks, paced against the steady clock on a thread
 * of its own. start() launches that thread, play() loops over read, write and wait, and finish()
 * ends the run and calls onEnd_. Both stop() and finish() exchange stopped_, and whichever sets it
 * first closes reader and sink. mutex_ covers the thread's life cycle, while waitMutex_ and wake_
 * only serve the waits in play().
 */
#include "CorvaneServer/Recording/PlaybackEngine.hpp"

#include <algorithm>
#include <exception>
#include <span>
#include <utility>

#include <spdlog/logger.h>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/Precondition.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleTime.hpp"
#include "EngineCore/ThreadName.hpp"

namespace corvane::server {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const std::shared_ptr<spdlog::logger> l = engine::logger("corvane.playback");
    return l;
}

constexpr auto pausePoll = std::chrono::milliseconds(20);
constexpr auto endTail = std::chrono::milliseconds(250);

} // namespace

// reader_ is built from path_, not from the moved-from parameter, which works because path_ is
// declared before it.
PlaybackEngine::PlaybackEngine(const engine::PlaybackID& id, std::string path, std::string resourceURI,
                               double volume, const std::optional<std::string>& deviceUID,
                               std::optional<PlaybackRange> range, const PlaybackSinkFactory& makeSink,
                               EndCallback onEnd)
    : id_(id), path_(std::move(path)), resourceURI_(std::move(resourceURI)), volume_(volume),
      range_(std::move(range)), reader_(path_), onEnd_(std::move(onEnd)) {
    sampleRate_ = reader_.sampleRate();
    frames_ = reader_.frames();
    if (range_) {
        const FrameRange clamped = range_->frames.clampedTo(reader_.frames());
        frames_ = clamped.count();
        reader_.seek(clamped.lower);
    }
    // The reader closes itself if this throws.
    sink_ = makeSink(engine::SinkID(), sampleRate_, volume_, deviceUID);
    if (!sink_)
        throw engine::EngineError::internalError("the playback sink factory made no sink", id_.string());
}

PlaybackEngine::~PlaybackEngine() {
    if (std::this_thread::get_id() == taskThread_.load(std::memory_order_acquire)) {
        // The thread's last strong reference went in its own finish: it has nothing left to do.
        std::lock_guard lock(mutex_);
        // Destroying a joinable std::jthread joins it, and a thread cannot join itself, hence the
        // detach.
        if (thread_.joinable())
            thread_.detach();
        return;
    }
    stop();
}

void PlaybackEngine::start(const engine::JThreadStart& startThread) {
    // Locked only inside the thread, so if every owner lets go before the thread runs, nothing is
    // played.
    std::weak_ptr<PlaybackEngine> weak = weak_from_this();
    engine::precondition(!weak.expired(), "a PlaybackEngine is started through a std::shared_ptr");
    std::lock_guard lock(mutex_);
    if (started_ || stopped())
        return;
    // Marked running only once the thread exists, so that a stop never waits for one that never ran.
    // The thread's own end takes mutex_, which is held until then.
    const auto failure = engine::threadStartFailure([&] {
        thread_ = engine::startJThread(startThread, [weak = std::move(weak)](std::stop_token token) {
            auto self = weak.lock();
            if (!self)
                return;
            self->taskThread_.store(std::this_thread::get_id(), std::memory_order_release);
            self->play(token);
            {
                std::lock_guard done(self->mutex_);
                self->running_ = false;
            }
            self->doneCondition_.notify_all();
        });
    });
    if (failure)
        throw engine::EngineError::internalError("the playback's thread could not start: " + *failure,
                                                 id_.string());
    started_ = true;
    running_ = true;
}

bool PlaybackEngine::setPaused(bool paused) noexcept {
    const bool old = paused_.exchange(paused, std::memory_order_acq_rel);
    {
        // Taken so that a resume cannot slip between the thread's check and its wait.
        std::lock_guard lock(waitMutex_);
    }
    wake_.notify_all();
    return old;
}

// Still does work after the frames ran out by themselves: stopped_ is then already true, so
// nothing is closed again, but the thread is joined.
void PlaybackEngine::stop() {
    const bool first = !stopped_.exchange(true, std::memory_order_acq_rel);
    if (std::this_thread::get_id() == taskThread_.load(std::memory_order_acquire)) {
        // From onEnd: no read or write is running on this thread now, and joining it would deadlock.
        if (first)
            closeIO();
        return;
    }
    std::jthread thread;
    {
        std::unique_lock lock(mutex_);
        // Moved out under the lock, so that only one stopper gets a joinable thread. It joins
        // outside the lock, because the thread takes mutex_ on its way out.
        thread = std::move(thread_);
        if (!thread.joinable())
            // Another stopper is joining it; wait for the thread to be done the same way.
            doneCondition_.wait(lock, [this] { return !running_; });
    }
    if (thread.joinable()) {
        // Passing through waitMutex_ before the notify means the thread either sees stopped_ in
        // its check or is already waiting and gets the wake.
        thread.request_stop();
        { std::lock_guard lock(waitMutex_); }
        wake_.notify_all();
        thread.join();
    }
    if (first)
        closeIO();
}

void PlaybackEngine::waitUntil(std::chrono::steady_clock::time_point deadline, const std::stop_token& token,
                               bool whilePaused) {
    std::unique_lock lock(waitMutex_);
    // While pacing, a pause does not cut the wait: it takes effect at the top of play()'s loop,
    // once the current block has run its time.
    wake_.wait_until(lock, token, deadline, [&] { return stopped() || (whilePaused && !paused()); });
}

// Each due time comes from origin and the total position, not from the previous block, so late
// wakes do not add up. At 48000 Hz a block of 960 frames lasts 20 ms.
void PlaybackEngine::play(std::stop_token token) {
    using Clock = std::chrono::steady_clock;
    const std::string name = id_.string();
    // The prefix and the id's last 12 characters make 15, the longest thread name Linux accepts.
    // The id's text must have at least 12 characters.
    engine::setCurrentThreadName("pb_" + name.substr(name.size() - 12));
    const auto elapsedFor = [rate = static_cast<double>(sampleRate_)](std::uint64_t frames) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(frames) / rate));
    };
    // The sink ignores the stamp; a capture id of its own keeps it well-formed.
    const engine::CaptureID stamp;
    auto origin = Clock::now();
    std::uint64_t position = 0;
    while (!token.stop_requested() && !stopped()) {
        if (paused()) {
            waitUntil(Clock::now() + pausePoll, token, true);
            // Paused time must not count as played time. Resuming at frame 48000 of a 48000 Hz
            // part sets origin 1 s before now; otherwise the loop would rush out blocks to catch
            // up.
            if (!paused())
                origin = Clock::now() - elapsedFor(position);
            continue;
        }
        if (position >= frames_)
            break;
        // The last block may be shorter: 2000 frames are asked for as 960, 960 and 80.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(frames_ - position, blockFrames));
        const std::size_t got = reader_.read(std::span<float>(block_.data(), want));
        if (got == 0)
            break;
        sink_->write(
            engine::SampleBuffer{block_.data(), static_cast<std::ptrdiff_t>(got), engine::SampleFormat::f32},
            engine::SampleTime{stamp, position});
        position += got;
        played_.store(position, std::memory_order_release);
        const auto due = origin + elapsedFor(position);
        if (Clock::now() < due)
            waitUntil(due, token, false);
    }
    // Only a natural end waits out this tail before the sink is closed; a stop skips it.
    if (!token.stop_requested() && !stopped())
        waitUntil(Clock::now() + endTail, token, false);
    finish();
}

void PlaybackEngine::finish() noexcept {
    // If stop() was first, it closes reader and sink itself once this thread is done, but onEnd_
    // is called either way.
    if (!stopped_.exchange(true, std::memory_order_acq_rel))
        closeIO();
    if (!onEnd_)
        return;
    try {
        onEnd_(id_);
    } catch (const std::exception& error) {
        log()->error("ending playback {} failed: {}", id_.string(), error.what());
    } catch (...) {
        log()->error("ending playback {} failed", id_.string());
    }
}

// Runs at most once, because its callers must first win the exchange on stopped_.
void PlaybackEngine::closeIO() noexcept {
    reader_.close();
    try {
        sink_->close();
    } catch (const std::exception& error) {
        log()->warn("closing the sink of playback {} failed: {}", id_.string(), error.what());
    } catch (...) {
        log()->warn("closing the sink of playback {} failed", id_.string());
    }
}

} // namespace corvane::server
