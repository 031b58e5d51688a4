/*
 * Reads a transcription service's JSON reply into the few values used from it, and maps language
 * names to codes. parseTranscriptReply checks the type of what it reads before taking it, and
 * gives back either the transcript or a reason as text. The language is handed on as the service
 * wrote it, so turning it into a code is a separate call to languageCode. Neither keeps state.
 */
#include "pkg/decoders/speech/Reply.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace corvane::tools::speech {

namespace {

// Names must be in lower case, since languageCode lowers its input before comparing. The size is
// written out: more than 100 rows do not compile, and fewer leave empty pairs at the end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 100> kLanguages = {{
    {"afrikaans", "af"},  {"albanian", "sq"},   {"amharic", "am"},        {"arabic", "ar"},
    {"armenian", "hy"},   {"assamese", "as"},   {"azerbaijani", "az"},    {"bashkir", "ba"},
    {"basque", "eu"},     {"belarusian", "be"}, {"bengali", "bn"},        {"bosnian", "bs"},
    {"breton", "br"},     {"bulgarian", "bg"},  {"cantonese", "yue"},     {"catalan", "ca"},
    {"chinese", "zh"},    {"croatian", "hr"},   {"czech", "cs"},          {"danish", "da"},
    {"dutch", "nl"},      {"english", "en"},    {"estonian", "et"},       {"faroese", "fo"},
    {"finnish", "fi"},    {"french", "fr"},     {"galician", "gl"},       {"georgian", "ka"},
    {"german", "de"},     {"greek", "el"},      {"gujarati", "gu"},       {"haitian creole", "ht"},
    {"hausa", "ha"},      {"hawaiian", "haw"},  {"hebrew", "he"},         {"hindi", "hi"},
    {"hungarian", "hu"},  {"icelandic", "is"},  {"indonesian", "id"},     {"italian", "it"},
    {"japanese", "ja"},   {"javanese", "jv"},   {"kannada", "kn"},        {"kazakh", "kk"},
    {"khmer", "km"},      {"korean", "ko"},     {"lao", "lo"},            {"latin", "la"},
    {"latvian", "lv"},    {"lingala", "ln"},    {"lithuanian", "lt"},     {"luxembourgish", "lb"},
    {"macedonian", "mk"}, {"malagasy", "mg"},   {"malay", "ms"},          {"malayalam", "ml"},
    {"maltese", "mt"},    {"maori", "mi"},      {"marathi", "mr"},        {"mongolian", "mn"},
    {"myanmar", "my"},    {"nepali", "ne"},     {"norwegian", "no"},      {"nynorsk", "nn"},
    {"occitan", "oc"},    {"pashto", "ps"},     {"persian", "fa"},        {"polish", "pl"},
    {"portuguese", "pt"}, {"punjabi", "pa"},    {"romanian", "ro"},       {"russian", "ru"},
    {"sanskrit", "sa"},   {"serbian", "sr"},    {"shona", "sn"},          {"sindhi", "sd"},
    {"sinhala", "si"},    {"slovak", "sk"},     {"slovenian", "sl"},      {"somali", "so"},
    {"spanish", "es"},    {"sundanese", "su"},  {"swahili", "sw"},        {"swedish", "sv"},
    {"tagalog", "tl"},    {"tajik", "tg"},      {"tamil", "ta"},          {"tatar", "tt"},
    {"telugu", "te"},     {"thai", "th"},       {"tibetan", "bo"},        {"turkish", "tr"},
    {"turkmen", "tk"},    {"ukrainian", "uk"},  {"urdu", "ur"},           {"uzbek", "uz"},
    {"vietnamese", "vi"}, {"welsh", "cy"},      {"yiddish", "yi"},        {"yoruba", "yo"},
}};

// A string member, absent and null reading as empty.
std::optional<std::string> textAt(const nlohmann::json& doc, const char* key, std::string& error) {
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) {
        return std::string();
    }
    if (!it->is_string()) {
        // `error` is written only on this path, so it means something only after an empty result.
        error = std::string("\"") + key + "\" is not a string";
        return std::nullopt;
    }
    return it->get<std::string>();
}

} // namespace

// Trims, lowers and looks the name up: " English\n" has its first letter at 1 and its last at 7,
// so 7 characters are kept and give "en". A code such as "de" is no name in the table and comes
// back as it is; a blank name gives an empty string.
std::string languageCode(std::string_view name) {
    const char* space = " \t\n\v\f\r";
    const auto first = name.find_first_not_of(space);
    std::string lower;
    if (first != std::string_view::npos) {
        lower = std::string(name.substr(first, name.find_last_not_of(space) - first + 1));
    }
    // ASCII letters only; the bytes of other UTF-8 characters pass through unchanged.
    for (auto& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const auto it = std::find_if(kLanguages.begin(), kLanguages.end(), [&](const auto& e) { return e.first == lower; });
    return it == kLanguages.end() ? lower : std::string(it->second);
}

std::variant<VerboseTranscript, std::string> parseTranscriptReply(std::string_view body) {
    nlohmann::json doc;
    // The exception's text becomes the reason returned; the type checks further down keep the
    // later get calls from throwing.
    try {
        doc = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        return std::string(e.what());
    }
    if (!doc.is_object()) {
        return std::string("the reply is not a JSON object");
    }
    VerboseTranscript out;
    std::string error;
    auto text = textAt(doc, "text", error);
    auto language = textAt(doc, "language", error);
    // Both members are read before this test, so when both have the wrong type the reason names
    // "language".
    if (!text || !language) {
        return error;
    }
    out.text = std::move(*text);
    out.language = std::move(*language);
    const auto segments = doc.find("segments");
    // An absent or null list is no error and leaves noSpeech empty.
    if (segments != doc.end() && !segments->is_null()) {
        if (!segments->is_array()) {
            return std::string("\"segments\" is not a list");
        }
        for (const auto& s : *segments) {
            if (s.is_null()) {
                continue;
            }
            if (!s.is_object()) {
                return std::string("a segment is not an object");
            }
            // Segments without a value are passed over, so positions in noSpeech need not match
            // the segments: 0.1, none, 0.3 gives two entries. A value of the wrong type rejects
            // the whole reply instead.
            const auto p = s.find("no_speech_prob");
            if (p == s.end() || p->is_null()) {
                continue;
            }
            if (!p->is_number()) {
                return std::string("\"no_speech_prob\" is not a number");
            }
            out.noSpeech.push_back(p->get<double>());
        }
    }
    return out;
}

} // namespace corvane::tools::speech
