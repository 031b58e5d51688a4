/*
 * Plays an IQ file as if it were a radio, handing its samples to a delivery callback from a thread
 * of its own. startStreaming() claims the stream, opens a reader and starts the thread;
 * playbackLoop() reads, paces and delivers blocks until it is cancelled, the file ends or a read
 * fails; stopStreaming() cancels and joins it. Device and thread meet in a shared State whose lock
 * guards the flags, the descriptor and the thread handle. The stream counts as live until
 * stopStreaming() has run, even when the loop has ended by itself.
 */
#include "EngineCore/Devices/FilePlaybackDevice.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <unistd.h>

#include "EngineCore/BlockingWork.hpp"
#include "EngineCore/Devices/IQFilePaths.hpp"
#include "EngineCore/Devices/IQFileReader.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/SampleStorage.hpp"
#include "EngineCore/ThreadName.hpp"

namespace corvane::engine {

struct FilePlaybackDevice::State {
    std::mutex lock;
    std::condition_variable changed;
    DeviceDescriptor descriptor;
    DeviceStateCallback onStateChange;
    std::thread thread;
    bool streaming = false;
    bool cancelled = false;
    // Counts the starts, so a stop waits only for the one it overlapped: once that start has failed,
    // a later start's thread is not the stop's to join.
    std::uint64_t generation = 0;
    // One release per thread body, made after the loop has returned, and one acquire by the stop
    // that joins it.
    std::counting_semaphore<> joined{0};
    // Reset under the lock before the thread exists and then changed by the loop alone, so the
    // loop uses it without the lock.
    std::uint64_t runningIndex = 0;

    // The device's own state changes; the callback runs outside the lock, only on
    // a real change.
    void transition(DeviceState to) {
        DeviceStateCallback callback;
        DeviceState from;
        {
            std::lock_guard guard(lock);
            from = descriptor.state;
            descriptor.state = to;
            callback = onStateChange;
        }
        if (from != to && callback)
            callback(to);
    }
};

namespace {

// What the thread needs, copied out of the device, so the loop does not touch the
// FilePlaybackDevice object.
struct Playback {
    std::shared_ptr<FilePlaybackDevice::State> state;
    std::unique_ptr<IQFileReader> reader;
    std::unique_ptr<SampleStorage> block;
    CaptureID captureID;
    SampleDelivery delivery;
    std::shared_ptr<PlaybackClock> clock;
    std::string path;
    bool loop;
    bool realtime;
    double speed;
    std::uint64_t sampleCount;
};

std::shared_ptr<spdlog::logger> fileLog() {
    return logger("corvane.file");
}

void playbackLoop(Playback& p) {
    auto& state = *p.state;
    // The floor of 1 keeps the division below finite, and the constructor keeps speed above zero.
    // At 2,000,000 samples/s and speed 2.0 the rate is 4,000,000, so a block that follows
    // 1,000,000 delivered samples is due 250,000,000 ns after t0.
    const double rate = static_cast<double>(std::max<std::uint64_t>(1, p.reader->sampleRate())) * p.speed;
    const std::int64_t t0 = p.clock->nowNs();
    std::uint64_t delivered = 0;
    const auto isCancelled = [&] {
        std::lock_guard guard(state.lock);
        return state.cancelled;
    };
    if (isCancelled())
        return;
    for (;;) {
        std::ptrdiff_t n = 0;
        try {
            n = p.reader->read(p.block->view());
        } catch (const EngineError& error) {
            fileLog()->error("IQ playback read failed on {}: {}", p.path, error.message());
            state.transition(DeviceState::disconnected);
            return;
        }
        if (n > 0) {
            if (p.realtime) {
                // Due times count from the stream's start, so waiting errors do not add
                // up.
                const auto due = t0 + static_cast<std::int64_t>(static_cast<double>(delivered) / rate * 1e9);
                // The wait uses the state's lock and condition variable, so a stop's notification
                // can cut it short. The guard ends with this block, before the delivery runs.
                std::unique_lock guard(state.lock);
                if (p.clock->nowNs() < due)
                    p.clock->waitUntil(guard, state.changed, due, state.cancelled);
                if (state.cancelled)
                    return;
            }
            // The index runs on across rewinds, so a looping file gives one unbroken count of
            // samples.
            p.delivery(p.block->view(n), SampleTime{p.captureID, state.runningIndex});
            state.runningIndex += static_cast<std::uint64_t>(n);
            delivered += static_cast<std::uint64_t>(n);
        } else {
            bool rewound = false;
            // An empty file would rewind and read nothing for ever, so it ends like one that does
            // not loop. A rewind that fails ends the stream as well.
            if (p.loop && p.sampleCount != 0) {
                try {
                    p.reader->rewind();
                    rewound = true;
                } catch (const EngineError&) {
                }
            }
            if (!rewound) {
                state.transition(DeviceState::disconnected);
                return;
            }
        }
        // Without realtime there is no wait above, so this is where a cancel is noticed between
        // blocks.
        if (isCancelled())
            return;
    }
}

} // namespace

// 64-bit FNV-1a over the bytes of the text, written as 16 hex digits. The result is the radio's
// serial and so part of its registry key; a different hash would give known files new identifiers.
std::string FilePlaybackDevice::stableHash(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // Unsigned, since a negative char would be sign-extended and flip the hash's upper bits.
    for (const unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

FilePlaybackDevice::FilePlaybackDevice(const std::string& path, bool loop, bool realtime,
                                       std::shared_ptr<PlaybackClock> clock, double speed,
                                       ThreadStart startThread, ReaderOpen openReader)
    : path_(std::filesystem::absolute(path).lexically_normal().string()), loop_(loop), realtime_(realtime),
      speed_(speed > 0.0 ? speed : 1.0), clock_(clock ? std::move(clock) : PlaybackClock::steady()),
      startThread_(std::move(startThread)), openReader_(std::move(openReader)),
      state_(std::make_shared<State>()) {
    {
        // Opened just to check the pair and copy its metadata; the reader is destroyed at the end
        // of this block, and startStreaming() opens another.
        const IQFileReader reader(path_, 1);
        sidecar_ = reader.sidecar();
        sampleCount_ = reader.sampleCount();
        samplesPath_ = reader.samplesPath();
    }
    DeviceDescriptor& d = state_->descriptor;
    d.driver = driverName;
    d.model = sidecar_.label && !sidecar_.label->empty()
                  ? *sidecar_.label
                  : std::filesystem::path(samplesPath_).filename().string();
    d.serial = stableHash(path_);
    d.state = DeviceState::available;
    d.tuningRanges = {FrequencyRange{sidecar_.centerHz, sidecar_.centerHz}};
    d.sampleRates = {sidecar_.sampleRate};
    d.nativeFormat = SampleFormat::cf32;
    d.providesTimestamps = false;
    // The duration is in seconds of signal: 5,000,000 samples at 2,000,000 samples/s give 2.5.
    d.features = {{"loop", FeatureValue(loop_)},
                  {"duration_s", FeatureValue(static_cast<double>(sampleCount_) /
                                              static_cast<double>(sidecar_.sampleRate))},
                  {"path", FeatureValue(path_)}};
}

FilePlaybackDevice::~FilePlaybackDevice() {
    stopStreaming();
}

std::string FilePlaybackDevice::idText() const {
    std::lock_guard guard(state_->lock);
    return state_->descriptor.id.string();
}

DeviceDescriptor FilePlaybackDevice::descriptor() const {
    std::lock_guard guard(state_->lock);
    return state_->descriptor;
}

std::vector<GainState> FilePlaybackDevice::gains() const {
    return {};
}

void FilePlaybackDevice::open() {
    // The pair that construction validated, so a radio attached by its stem can
    // stream.
    const std::string sidecarPath = IQFilePaths::sidecarPath(path_);
    if (::access(samplesPath_.c_str(), R_OK) != 0 || ::access(sidecarPath.c_str(), R_OK) != 0) {
        throw EngineError::deviceIO("IQ file is not readable", path_);
    }
}

void FilePlaybackDevice::close() noexcept {
    stopStreaming();
}

// The tuning range is the single recorded frequency, so this is a check that changes nothing.
void FilePlaybackDevice::tune(std::uint64_t centerHz) {
    if (!descriptor().canTune(centerHz))
        throw EngineError::freqOutOfRange(centerHz, idText());
}

void FilePlaybackDevice::setSampleRate(std::uint64_t samplesPerSecond) {
    const auto rates = descriptor().sampleRates;
    if (std::find(rates.begin(), rates.end(), samplesPerSecond) == rates.end()) {
        throw EngineError::rateUnsupported(samplesPerSecond, idText());
    }
}

void FilePlaybackDevice::setGain(const std::string& element, const GainValue&) {
    throw EngineError::gainElementUnknown(element, idText());
}

void FilePlaybackDevice::startStreaming(const CaptureID& captureID, SampleDelivery delivery) {
    State& state = *state_;
    {
        std::lock_guard guard(state.lock);
        if (state.streaming)
            throw EngineError::deviceBusy(state.descriptor.id.string());
        // A file that has played to its end leaves the state disconnected, so it cannot be started
        // again until setState() changes that.
        if (state.descriptor.state == DeviceState::disconnected) {
            throw EngineError::deviceDetached(state.descriptor.id.string());
        }
        state.streaming = true;
        state.cancelled = false;
        state.runningIndex = 0;
        ++state.generation;
    }
    // Every way out below that starts no thread ends the stream again, or each later start would be
    // DEVICE_BUSY, and tells a stop waiting for the thread that none is coming.
    const auto endFailedStart = [&state] {
        std::lock_guard guard(state.lock);
        state.streaming = false;
        state.changed.notify_all();
    };
    // Shared because std::function needs a copyable body, which a unique_ptr capture would not
    // give.
    auto playback = std::make_shared<Playback>();
    try {
        playback->reader =
            openReader_ ? openReader_(path_, blockSize) : std::make_unique<IQFileReader>(path_, blockSize);
        playback->block = std::make_unique<SampleStorage>(blockSize, SampleFormat::cf32);
    } catch (...) {
        endFailedStart();
        throw;
    }
    playback->state = state_;
    playback->captureID = captureID;
    playback->delivery = std::move(delivery);
    playback->clock = clock_;
    playback->path = path_;
    playback->loop = loop_;
    playback->realtime = realtime_;
    playback->speed = speed_;
    playback->sampleCount = sampleCount_;

    const std::string ulid = captureID.ulid().string();
    // "file." and the last 8 characters make 13 bytes, within the 15 that the kernel takes for a
    // thread name.
    const std::string name = "file." + ulid.substr(ulid.size() - 8);
    std::function<void()> body = [playback = std::move(playback), name]() mutable {
        setCurrentThreadName(name);
        // Kept apart from playback, whose reset drops its reference to the state before the
        // semaphore is released.
        const auto shared = playback->state;
        playbackLoop(*playback);
        playback.reset(); // the reader and the block go with the loop
        shared->joined.release();
    };
    std::thread thread;
    std::optional<std::string> noThread;
    try {
        noThread = threadStartFailure([&] { thread = startThread(startThread_, std::move(body)); });
    } catch (...) {
        endFailedStart();
        throw;
    }
    if (noThread) {
        endFailedStart();
        throw EngineError::deviceIO("playback thread could not start: " + *noThread, idText());
    }
    // A stop that came meanwhile waits for this handle to join.
    std::lock_guard guard(state.lock);
    state.thread = std::move(thread);
    state.changed.notify_all();
}

// Cancels the loop, waits for its end and joins the thread. The playback thread must not call it,
// for instance from the delivery: joined is released after the loop returns, so the wait would not
// end.
void FilePlaybackDevice::stopStreaming() noexcept {
    State& state = *state_;
    std::unique_lock guard(state.lock);
    if (!state.streaming)
        return;
    // The stream this stop overlapped ends when its start fails or its stop is done; a later start's
    // stream is not this stop's.
    const std::uint64_t generation = state.generation;
    const auto overlappedStreamEnded = [&] { return !state.streaming || state.generation != generation; };
    if (state.cancelled) {
        // Another stop is under way: wait for it, but not for ever.
        guard.unlock();
        const bool finished = BlockingWork::runOrInline(
            [&] {
                std::unique_lock wait(state.lock);
                return state.changed.wait_for(wait, std::chrono::seconds(3), overlappedStreamEnded);
            },
            startThread_);
        if (!finished) {
            fileLog()->error("IQ playback on {} did not finish stopping within 3s; "
                             "returning with the stream "
                             "still marked live",
                             path_);
        }
        return;
    }
    // Set under the lock the loop waits with, so the loop cannot test the flag and then miss the
    // notification.
    state.cancelled = true;
    state.changed.notify_all();
    guard.unlock();

    // A start still under way either makes its thread or fails; a failed one has ended the stream.
    const bool started = BlockingWork::runOrInline(
        [&] {
            {
                std::unique_lock wait(state.lock);
                state.changed.wait(wait, [&] { return state.thread.joinable() || overlappedStreamEnded(); });
                if (overlappedStreamEnded())
                    return false;
            }
            // Acquired with the lock free, because the loop needs it to see the cancel.
            state.joined.acquire();
            return true;
        },
        startThread_);
    if (!started)
        return;
    std::thread finished;
    guard.lock();
    finished = std::move(state.thread);
    guard.unlock();
    if (finished.joinable())
        finished.join();

    guard.lock();
    // Cleared after the join, so a new start is refused while the old thread is still around.
    // cancelled stays set until that start resets it.
    state.streaming = false;
    state.changed.notify_all();
}

void FilePlaybackDevice::assignID(const DeviceID& id) {
    std::lock_guard guard(state_->lock);
    state_->descriptor.id = id;
}

// Unlike transition(), this does not run the callback.
void FilePlaybackDevice::setState(DeviceState state) {
    std::lock_guard guard(state_->lock);
    state_->descriptor.state = state;
}

void FilePlaybackDevice::setOnStateChange(DeviceStateCallback callback) {
    std::lock_guard guard(state_->lock);
    state_->onStateChange = std::move(callback);
}

} // namespace corvane::engine
