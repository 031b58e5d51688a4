#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "EngineCore/AudioSink.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::server {

// Makes the private audio sink a playback writes into: (sink id, rate in Hz, volume 0…1, output
// device UID or none) → sink, or throws the sink's error.
using PlaybackSinkFactory = std::function<std::shared_ptr<engine::AudioSink>(
    const engine::SinkID& id, std::uint32_t rate, double volume,
    const std::optional<std::string>& deviceUID)>;

// The default playback sink: a SilentAudioSink while SinkFactory is silenced, else a CoreAudioSink.
std::shared_ptr<engine::AudioSink> defaultPlaybackSink(const engine::SinkID& id, std::uint32_t rate,
                                                       double volume,
                                                       const std::optional<std::string>& deviceUID);

// The process-wide factory (defaultPlaybackSink until replaced). The store copies it when it is made.
PlaybackSinkFactory systemPlaybackSink();
// Replaces the process-wide factory; an empty function restores the default.
void setSystemPlaybackSink(PlaybackSinkFactory factory);

} // namespace corvane::server
