// corvdec-speech: each over of a voice channel transcribed into one speech record.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/speech/CommandLine.hpp"
#include "pkg/decoders/speech/SpeechDecoder.hpp"
#include "pkg/plugin/FdText.hpp"
#include "pkg/plugin/Runtime.hpp"

int main(int argc, char** argv) {
    using namespace corvane::tools;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The result is either an exit status, when the command line already settles the run, or the
    // options to go on with.
    const auto parsed = speech::parseCommandLine(args, 2);
    if (const auto* status = std::get_if<int>(&parsed)) {
        return *status;
    }
    const auto& options = std::get<speech::Options>(parsed);
    // Keeps an unset variable (no value) apart from one set to an empty string. The prompt and the
    // engine configuration get the same lookup.
    const auto getenv = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v == nullptr ? std::nullopt : std::optional<std::string>(v);
    };
    speech::EngineConfig config{options.model, options.language, speech::speechPrompt(options.hint, getenv), getenv};
    // A stop error ends the process from the worker: records before it were flushed already, and
    // nothing else is left to write.
    const auto exit = [](int status) { std::_Exit(status); };
    return plugin::MainSegmented(
        argc, argv, speech::speechManifest(options.engine),
        [&](std::uint32_t rate, const corvane::v1::SetCredentialRequest* key) -> std::unique_ptr<plugin::SegmentDecoder> {
            // The engine is made here and not up front because the credential arrives only with
            // this call. config is captured by reference, which holds as main stays in
            // MainSegmented while decoders are made.
            auto engine = speech::makeEngine(options.engine, config, key);
            if (auto* error = std::get_if<speech::EngineError>(&engine)) {
                plugin::writeAll(2, "corvdec-speech: " + error->message + "\n");
                // _Exit does not return, so the message has to be written first and the return
                // below only satisfies the lambda's type.
                exit(error->exit);
                return nullptr;
            }
            return std::make_unique<speech::SpeechDecoder>(std::get<std::unique_ptr<speech::Engine>>(std::move(engine)),
                                                           rate, 2, exit);
        });
}
