/*
 * Loads a script of lines once at construction and answers each transcribe call from it by the
 * over's number. The samples and the rate are ignored, and a call changes no state, so the same
 * number gives the same text again.
 */
#include "pkg/decoders/speech/Scripted.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "pkg/plugin/Text.hpp"

namespace corvane::tools::speech {

ScriptedEngine::ScriptedEngine(const EngineConfig& config)
    : modelID_(config.model.empty() ? "scripted" : config.model), language_(config.language) {
    const auto path = config.getenv ? config.getenv("CORVDEC_SPEECH_SCRIPT") : std::nullopt;
    if (!path || path->empty()) {
        return;
    }
    std::ifstream in(*path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A final newline would otherwise add an empty last line, and that would be the one repeated.
    // Blank lines inside the script stay and use up an over.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (text.empty()) {
        return;
    }
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Records carry text as proto3 strings: a file in another encoding must not break them.
        lines_.push_back(plugin::latin1Repaired(line));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
}

Transcribed ScriptedEngine::transcribe(std::span<const float>, double, std::uint64_t n) {
    Transcript t;
    if (lines_.empty()) {
        t.text = "segment " + std::to_string(n);
    } else {
        // `n` counts from 1 and is held to the list: with three lines, 5 gives index 2, and 0
        // gives index 0.
        t.text = lines_[std::min<std::uint64_t>(std::max<std::uint64_t>(n, 1), lines_.size()) - 1];
    }
    t.language = language_;
    t.confidence = 1;
    t.hasConfidence = true;
    t.raw = t.text;
    return t;
}

} // namespace corvane::tools::speech
