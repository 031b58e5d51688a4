#pragma once

#include <string>
#include <string_view>

#include "pkg/decoders/speech/Engine.hpp"

namespace corvane::tools::speech {

// `text` with every occurrence of `key` replaced by "…".
std::string redacted(std::string_view text, std::string_view key);

// What the provider said: error.message of a JSON body, else the body; white space runs as one
// space; the status line when nothing is left; more than 300 characters cut to 299 and "…"; the
// key never in it.
std::string providerWords(std::string_view body, const std::string& statusLine, std::string_view key);

// How a refusal ends: a stop error (exit 75 or 77), a plain error that skips the over (exit 0),
// or the endpoint's refusal of the response_format field.
struct Refusal {
    bool formatRefused = false;
    EngineError error;
};

// locationHost : the host a redirect names, empty when none
Refusal sortRefusal(int status, const std::string& statusLine, const std::string& words, const std::string& host,
                    const std::string& keyName, const std::string& locationHost);

} // namespace corvane::tools::speech
