#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace corvane::tools::speech {

// Where a key's transcription calls go.
struct Endpoint {
    std::string url;  // the base URL + "/v1/audio/transcriptions"
    std::string host; // its host name without port, for messages
};

// The key's endpoint checked (a URL with a host; https, or http to a loopback name; no user name or
// password, query or fragment) or the refusal. An empty endpoint is the provider's default.
std::variant<Endpoint, std::string> transcriptionEndpoint(std::string_view endpoint);

// The host name of a URL, without port or brackets; empty when it has none (a relative Location).
std::string urlHost(std::string_view url);

} // namespace corvane::tools::speech
