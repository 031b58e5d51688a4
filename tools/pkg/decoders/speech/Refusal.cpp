/*
 * Turns an HTTP refusal into words fit for an error line and a decision on how the run goes on.
 * providerWords cuts the reply body down to a short reason, with the key taken out through
 * redacted. sortRefusal then picks the outcome from the status and, for a 400, from those words.
 * It quotes `words` as given, so they must have been through providerWords first. No state is kept
 * between calls.
 */
#include "pkg/decoders/speech/Refusal.hpp"

#include <nlohmann/json.hpp>

namespace corvane::tools::speech {

namespace {

constexpr std::string_view kEllipsis = "\xe2\x80\xa6";

// A fixed set, free of the locale; the bytes of a multi-byte UTF-8 character are never taken for
// space.
bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

} // namespace

std::string redacted(std::string_view text, std::string_view key) {
    // An empty key would be found at every position without moving `at` on, and the loop below
    // would never end.
    if (key.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0;;) {
        const auto hit = text.find(key, at);
        if (hit == std::string_view::npos) {
            out.append(text.substr(at));
            return out;
        }
        out.append(text.substr(at, hit - at));
        out.append(kEllipsis);
        at = hit + key.size();
    }
}

std::string providerWords(std::string_view body, const std::string& statusLine, std::string_view key) {
    std::string said(body);
    // Parsed without exceptions: a body that is not JSON gives a discarded value, which is no
    // object, so the raw body stands.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_object() && json.contains("error") && json["error"].is_object()) {
        const auto& error = json["error"];
        if (error.contains("message") && error["message"].is_string() &&
            !error["message"].get_ref<const std::string&>().empty()) {
            said = error["message"].get<std::string>();
        }
    }
    // Redacted before the cut below, which could otherwise leave the first part of a key that find
    // no longer matches.
    said = redacted(said, key);
    std::string words;
    for (std::size_t i = 0; i < said.size();) {
        while (i < said.size() && space(said[i])) {
            ++i;
        }
        std::size_t j = i;
        while (j < said.size() && !space(said[j])) {
            ++j;
        }
        if (j > i) {
            words += (words.empty() ? "" : " ") + said.substr(i, j - i);
        }
        i = j;
    }
    if (words.empty()) {
        return statusLine;
    }
    // Characters, not bytes: a cut never splits one.
    std::size_t chars = 0;
    // The first byte of the 300th character, with 299 before it: 301 characters become 299 and the
    // ellipsis, while exactly 300 stay whole.
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if ((static_cast<unsigned char>(words[i]) & 0xc0) != 0x80) {
            if (chars == 299) {
                cut = i;
            }
            ++chars;
        }
    }
    if (chars > 300) {
        words.resize(cut);
        words += kEllipsis;
    }
    return words;
}

Refusal sortRefusal(int status, const std::string& statusLine, const std::string& words, const std::string& host,
                    const std::string& keyName, const std::string& locationHost) {
    const std::string lower = lowerASCII(words);
    if (status == 401 || status == 403) {
        return {false, {kExitRejected, host + " rejected the key (" + statusLine + ": " + words +
                                           "); check it with corv ai check " + keyName}};
    }
    // Tested before the response_format case, so a 400 that speaks of credit or billing, in any
    // letter case, is a stop error rather than a refused format.
    if (status == 429 || status >= 500 ||
        (status == 400 && (lower.find("credit") != std::string::npos || lower.find("billing") != std::string::npos))) {
        return {false, {kExitRefused, host + ": " + statusLine + ": " + words}};
    }
    if (status >= 300 && status <= 399) {
        return {false, {kExitRejected, host + " redirected the call to " +
                                           (locationHost.empty() ? std::string("another address") : locationHost) +
                                           ", and the key is not sent on"}};
    }
    if (status == 404) {
        return {false, {kExitRejected, host + " has no transcription API at the key's endpoint (" + statusLine +
                                           ": " + words + ")"}};
    }
    if (status == 400 && words.find("response_format") != std::string::npos) {
        return {true, {0, host + " refused the audio: " + statusLine + ": " + words}};
    }
    return {false, {0, host + " refused the audio: " + statusLine + ": " + words}};
}

} // namespace corvane::tools::speech
