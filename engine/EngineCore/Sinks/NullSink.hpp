/*
 * Swallows audio and keeps two running totals, which another thread may read while writes go on.
 */
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/AudioSink.hpp"

namespace corvane::engine {

// Discards what it is given and counts it.
class NullSink final : public AudioSink {
public:
    explicit NullSink(const SinkID& id = SinkID());

    SinkID id() const override { return id_; }
    AudioTap tap() const override { return AudioTap::audio; }
    void write(SampleBuffer samples, const SampleTime& at) noexcept override;
    void flush() override {}
    void close() override {}

    std::uint64_t framesWritten() const noexcept { return frameCount_.load(std::memory_order_relaxed); }
    std::uint64_t writes() const noexcept { return writeCount_.load(std::memory_order_relaxed); }

private:
    const SinkID id_;
    // Raised just before writeCount_ and with no ordering between the two, so a reader may catch
    // one total updated and the other not yet.
    std::atomic<std::uint64_t> frameCount_{0};
    std::atomic<std::uint64_t> writeCount_{0};
};

} // namespace corvane::engine
