#pragma once

#include "EngineCore/AudioSink.hpp"

namespace corvane::engine {

// Marks a sink that can only play PCM audio on the system output; a raw-IQ channel refuses it.
class PCMOnlyAudioSink : public AudioSink {};

} // namespace corvane::engine
