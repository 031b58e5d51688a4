#pragma once

#include "EngineCore/Sinks/PCMOnlyAudioSink.hpp"

namespace corvane::engine {

// Stands in for the system output when the daemon runs without audio: takes everything, plays nothing.
class SilentAudioSink final : public PCMOnlyAudioSink {
public:
    explicit SilentAudioSink(const SinkID& id = SinkID()) : id_(id) {}

    SinkID id() const override { return id_; }
    AudioTap tap() const override { return AudioTap::audio; }
    void write(SampleBuffer, const SampleTime&) noexcept override {}
    void flush() override {}
    void close() override {}

private:
    const SinkID id_;
};

} // namespace corvane::engine
