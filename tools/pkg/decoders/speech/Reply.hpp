#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::tools::speech {

// The parts of a transcription reply that are read.
struct VerboseTranscript {
    std::string text;
    std::string language;
    std::vector<double> noSpeech; // no_speech_prob of each segment that carries one
};

// The reply body as JSON, or why it is not a transcription's.
std::variant<VerboseTranscript, std::string> parseTranscriptReply(std::string_view body);

// The ISO 639-1 code of a language name as Whisper writes it ("english" gives "en"; "cantonese" and
// "hawaiian" have no two-letter code and give "yue" and "haw"); the lower-cased name when unknown.
std::string languageCode(std::string_view name);

} // namespace corvane::tools::speech
