#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EngineCore/AudioSink.hpp"

// Makes system-audio sinks; the daemon's no-audio switch silences every one made afterwards.
namespace corvane::engine::SinkFactory {

bool isSilenced() noexcept;
// Set once at start-up when the daemon runs without audio.
void setSilenced(bool silenced) noexcept;

// Silenced: a SilentAudioSink with a new identifier (rate, volume and device ignored). Otherwise a
// CoreAudioSink with a new identifier, its errors passed on.
std::shared_ptr<AudioSink> systemAudio(std::uint32_t rate, double volume,
                                       const std::optional<std::string>& deviceUID = std::nullopt);

} // namespace corvane::engine::SinkFactory
