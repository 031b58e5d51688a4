#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

// The assistant's one notice line; pointsToSettings offers the way to the AI settings.
struct AssistantNotice {
    std::string text;
    bool pointsToSettings = false;
    friend bool operator==(const AssistantNotice&, const AssistantNotice&) = default;
};

// The controller's operations, named in failure notices and log lines.
enum class AssistantAction { start, send, resolve, answerViewTool, stop, end };

// "start", "take the message", "take the answer", "hear what the app did", "stop", "end the conversation".
std::string_view words(AssistantAction action);

} // namespace corvane::app
