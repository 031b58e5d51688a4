/*
 * Builds small WAV files in memory from the inside out and gives tests thread-safe observers for
 * what an engine does. Sample bytes are wrapped in chunks, chunks in a RIFF header, and the result
 * is written to disk. Ramp samples carry their frame number, which frameNumberOf recovers from the
 * float the sink received. RecordingSink and CallCounter are written to from an engine's thread
 * and read from the test's, so a mutex guards their changing state.
 */
#pragma once

// Fixtures for playback tests: hand-built WAV files and a sink that records what it is given.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "EngineCore/AudioSink.hpp"
#include "EngineCore/Devices/tests/IQTestSupport.hpp"

namespace corvane::server::testing {

using engine::testing::errorOf;
using engine::testing::TempDir;
using engine::testing::writeFile;

// Writes the lowest byte first and drops bits above the given width: 8000 (0x1f40) in 4 bytes
// becomes 40 1f 00 00.
inline void appendLE(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The declared length is separate from the body, so a test can build a chunk whose header
// disagrees with its content. An odd body gets a zero pad byte, which RIFF requires and the length
// does not count.
inline std::string chunk(const std::string& id, const std::string& body, std::uint32_t declaredLength) {
    std::string out = id;
    appendLE(out, declaredLength, 4);
    out += body;
    if (body.size() % 2 == 1)
        out.push_back('\0');
    return out;
}

inline std::string chunk(const std::string& id, const std::string& body) {
    return chunk(id, body, static_cast<std::uint32_t>(body.size()));
}

// For mono 16-bit at 8000 Hz the byte rate is 8000 x 1 x 16 / 8 = 16000 and the frame size is 2.
// The product is formed in 64 bits so that it cannot overflow before the division.
inline std::string fmtChunk(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                            std::uint16_t bits) {
    std::string body;
    appendLE(body, tag, 2);
    appendLE(body, channels, 2);
    appendLE(body, rate, 4);
    appendLE(body, std::uint64_t(rate) * channels * bits / 8, 4);
    appendLE(body, channels * bits / 8, 2);
    appendLE(body, bits, 2);
    return chunk("fmt ", body);
}

// Negative samples go out in two's complement: -1 becomes ff ff.
inline std::string pcm16(const std::vector<std::int16_t>& samples) {
    std::string body;
    for (std::int16_t s : samples)
        appendLE(body, static_cast<std::uint16_t>(s), 2);
    return body;
}

// The bytes of a RIFF/WAVE file made of the given chunks.
inline std::string riffBytes(const std::string& chunks) {
    std::string out = "RIFF";
    // The RIFF length covers the 4 bytes of "WAVE" and the chunks, but not the 8 bytes of tag and
    // length in front.
    appendLE(out, 4 + chunks.size(), 4);
    return out + "WAVE" + chunks;
}

inline void writeRiff(const std::string& path, const std::string& chunks) {
    writeFile(path, riffBytes(chunks));
}

// Sample i is i modulo 1000, so a frame's number can be read back from its value.
inline std::vector<std::int16_t> rampSamples(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(i % 1000);
    return samples;
}

// Format tag 1 is integer PCM; the file has one channel of 16 bits, so one sample is one frame.
inline void writeMonoWav(const std::string& path, std::uint32_t rate,
                         const std::vector<std::int16_t>& samples) {
    writeRiff(path, fmtChunk(1, 1, rate, 16) + chunk("data", pcm16(samples)));
}

// Undoes the scaling of 16-bit samples to floats by 1/32768. Rounding, not truncation, keeps a
// tiny float error from turning 137 into 136.
inline int frameNumberOf(float sample) {
    return static_cast<int>(std::lround(sample * 32768.0f));
}

// Records every write, close and the time of the last write.
class RecordingSink final : public engine::AudioSink {
public:
    using Clock = std::chrono::steady_clock;

    engine::SinkID id() const override { return id_; }
    engine::AudioTap tap() const override { return engine::AudioTap::audio; }
    // Copies the samples, so nothing refers to the caller's buffer afterwards. Samples, block
    // size, stamp and time are added under one lock, so a reader does not see half a write.
    void write(engine::SampleBuffer samples, const engine::SampleTime& at) noexcept override {
        std::lock_guard lock(mutex_);
        const auto floats = samples.floats();
        received_.insert(received_.end(), floats.begin(), floats.end());
        blockSizes_.push_back(samples.count);
        stamps_.push_back(at.sampleIndex);
        lastWrite_ = Clock::now();
    }
    void flush() override {}
    void close() override {
        std::lock_guard lock(mutex_);
        // A count rather than a flag, so that a second close shows up in a test.
        ++closes_;
    }

    // The getters return copies taken under the lock, so a test can inspect them while the engine
    // is still writing.
    std::vector<float> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::vector<std::ptrdiff_t> blockSizes() const {
        std::lock_guard lock(mutex_);
        return blockSizes_;
    }
    std::vector<std::uint64_t> stamps() const {
        std::lock_guard lock(mutex_);
        return stamps_;
    }
    int closes() const {
        std::lock_guard lock(mutex_);
        return closes_;
    }
    Clock::time_point lastWrite() const {
        std::lock_guard lock(mutex_);
        return lastWrite_;
    }

private:
    const engine::SinkID id_;
    mutable std::mutex mutex_;
    std::vector<float> received_;
    std::vector<std::ptrdiff_t> blockSizes_;
    std::vector<std::uint64_t> stamps_;
    int closes_ = 0;
    // Stays at the clock's epoch until the first write.
    Clock::time_point lastWrite_{};
};

// Counts calls and lets a test wait for a number of them.
class CallCounter {
public:
    void hit() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        // Notified after the lock is released, so a woken waiter need not block on the mutex at
        // once.
        changed_.notify_all();
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // Returns at once if the count is already reached, and false on timeout. Extra calls also
    // satisfy it, so tests that need an exact number check count() afterwards.
    bool waitFor(int atLeast, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return count_ >= atLeast; });
    }

private:
    // Mutable so that count() and waitFor() can lock and wait while being const.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int count_ = 0;
};

} // namespace corvane::server::testing
