#pragma once

#include "internal/assistant/Http.hpp"

#include <memory>
#include <string>

namespace corvane::tools::assistant {

inline constexpr std::chrono::milliseconds kCheckTimeout{15000};

struct CheckOutcome {
    std::string outcome; // "accepted", "rejected" or "unavailable"
    std::string message;
    bool answered = false; // a response came back from the provider
};

// Asks the provider to list its models with the key; the message never holds the key.
CheckOutcome checkKey(const Context& ctx, HttpClient& http, const std::string& provider,
                      const std::string& endpoint, const std::string& key);
// The check's line: {"outcome":…,"message":…} and a newline.
std::string checkLine(const CheckOutcome& outcome);
// White space runs to one blank, ends trimmed, at most 200 code points.
std::string oneLineCapped(std::string_view text);

} // namespace corvane::tools::assistant
