#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pkg/decoders/speech/Engine.hpp"
#include "pkg/plugin/Runtime.hpp"

namespace corvane::v1 {
class DecoderManifest;
} // namespace corvane::v1

namespace corvane::tools::speech {

// corvdec-speech's decoder: each over through the engine, one speech record out. An engine's stop
// error ends the process at once through `exit` (records before it were flushed already).
class SpeechDecoder : public plugin::SegmentDecoder {
public:
    using Exit = std::function<void(int status)>;

    SpeechDecoder(std::unique_ptr<Engine> engine, double audioRate, int errorFd, Exit exit);

    std::uint32_t longestOverSeconds() const override { return engine_->longestOverSeconds(audioRate_); }
    void segment(plugin::OverSamples samples, const v1::SampleTime* at, const plugin::RecordSink& sink) override;

private:
    std::unique_ptr<Engine> engine_;
    double audioRate_;
    std::uint64_t seq_ = 0;
    int errorFd_;
    Exit exit_;
};

// The manifest corvdec-speech states for `engine`: speech-scripted for "scripted", speech otherwise.
v1::DecoderManifest speechManifest(const std::string& engine);

// The vocabulary hint: the phonetic alphabet and net phrases, then the extra words
// (CORVDEC_SPEECH_HINT when it is not blank, else `hintFlag`), trimmed.
std::string speechPrompt(const std::string& hintFlag, const std::function<std::optional<std::string>(const char*)>& getenv);

} // namespace corvane::tools::speech
