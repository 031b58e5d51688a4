#pragma once

#include <string>
#include <vector>

#include "pkg/decoders/speech/Engine.hpp"

namespace corvane::tools::speech {

// The test engine: replays the lines of the file CORVDEC_SPEECH_SCRIPT names, one per over (the
// last repeating once they run out), or "segment <n>" without one; contacts nothing.
class ScriptedEngine : public Engine {
public:
    explicit ScriptedEngine(const EngineConfig& config);

    std::string provider() const override { return "scripted"; }
    std::string model() const override { return modelID_; }
    Transcribed transcribe(std::span<const float> samples, double rate, std::uint64_t n) override;

private:
    std::vector<std::string> lines_;
    std::string modelID_;
    std::string language_;
};

} // namespace corvane::tools::speech
