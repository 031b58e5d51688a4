/*
 * Numbers each over, has the engine transcribe it and turns the result into one record for the
 * sink, or into a line on the error descriptor. Errors with a non-zero exit go on to the exit
 * function; those with exit 0 only skip the over.
 */
#include "pkg/decoders/speech/SpeechDecoder.hpp"

#include <utility>

#include "corvane/v1/ai.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/callsign/Find.hpp"
#include "pkg/plugin/FdText.hpp"

namespace corvane::tools::speech {

SpeechDecoder::SpeechDecoder(std::unique_ptr<Engine> engine, double audioRate, int errorFd, Exit exit)
    : engine_(std::move(engine)), audioRate_(audioRate), errorFd_(errorFd), exit_(std::move(exit)) {}

void SpeechDecoder::segment(plugin::OverSamples samples, const v1::SampleTime* at, const plugin::RecordSink& sink) {
    // Counted before the call, so a skipped over uses up its number and later ones stay in step
    // with the audio.
    const auto n = ++seq_;
    auto result = engine_->transcribe(samples, audioRate_, n);
    if (auto* error = std::get_if<EngineError>(&result)) {
        if (error->exit != 0) {
            plugin::writeAll(errorFd_, error->message + "\n");
            exit_(error->exit);
            // Needed where `exit_` comes back: `result` holds no transcript to go on with.
            return;
        }
        plugin::writeAll(errorFd_, "corvdec-speech: segment " + std::to_string(n) + " at sample " +
                                       std::to_string(at != nullptr ? at->sample_index() : 0) + ": " +
                                       error->message + "\n");
        return;
    }
    const auto& t = std::get<Transcript>(result);
    v1::DecodeRecord record;
    if (at != nullptr) {
        *record.mutable_time() = *at;
    }
    auto& fields = *record.mutable_fields();
    fields["text"].set_text(t.text);
    fields["language"].set_text(t.language);
    fields["model"].set_text(engine_->model());
    std::string calls;
    for (const auto& call : callsign::Find(t.text)) {
        calls += (calls.empty() ? "" : ",") + call;
    }
    fields["callsigns"].set_text(calls);
    // Left out when the engine has no confidence, so a reader can tell that from a confidence of
    // 0.
    if (t.hasConfidence) {
        fields["confidence"].set_number(t.confidence);
    }
    record.set_raw(t.raw);
    auto* usage = record.mutable_usage();
    usage->set_provider(engine_->provider());
    usage->set_model(engine_->model());
    usage->set_requests(1);
    // 16,000 samples at 8,000 a second are 2 s.
    usage->set_audio_seconds(static_cast<double>(samples.size()) / audioRate_);
    sink(record);
}

} // namespace corvane::tools::speech
