#pragma once

#include "internal/assistant/Model.hpp"
#include "internal/assistant/Policy.hpp"

#include <string>
#include <vector>

namespace corvane::tools::assistant {

inline constexpr std::string_view kInterrupted = "the conversation was interrupted before this call finished";

// Appends one line and its newline in one write; a line torn by a crash is ended first.
MaybeError appendLine(const std::string& path, const std::string& line);
// A message line with the key masked as "[key]".
MaybeError appendTranscript(const std::string& path, const Message& message, const std::string& key);
MaybeError appendGrant(const std::string& path, const Grant& grant);
std::string grantLine(const Grant& grant);

struct LoadedTranscript {
    std::vector<Message> messages;
    std::vector<Grant> grants;
    size_t skipped = 0;
};
// Reads the file back; a missing file is an error.
Result<LoadedTranscript> loadTranscript(const std::string& path);
LoadedTranscript parseTranscript(std::string_view text);
// Tool uses left without a result get the "interrupted" result.
std::vector<Message> answerDanglingCalls(std::vector<Message> messages);

} // namespace corvane::tools::assistant
