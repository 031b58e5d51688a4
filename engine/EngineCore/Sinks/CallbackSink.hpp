#pragma once

#include <atomic>
#include <functional>

#include "EngineCore/AudioSink.hpp"

namespace corvane::engine {

// Hands every block to a callable: how bulk audio streams and recording or decoding jobs copy a
// channel's output into their own rings. After close() returns the handler is not called again,
// except by a write already in progress.
class CallbackSink final : public AudioSink {
public:
    // Runs on the capture's DSP thread: must not block, allocate or throw.
    using Handler = std::function<void(const SampleBuffer&, const SampleTime&)>;

    explicit CallbackSink(Handler handler, AudioTap tap = AudioTap::audio, const SinkID& id = SinkID());

    SinkID id() const override { return id_; }
    AudioTap tap() const override { return tap_; }
    void write(SampleBuffer samples, const SampleTime& at) noexcept override;
    void flush() override {}
    void close() override { closed_.store(true, std::memory_order_release); }

private:
    const SinkID id_;
    const AudioTap tap_;
    const Handler handler_;
    std::atomic<bool> closed_{false};
};

} // namespace corvane::engine
