#pragma once

#include <string>

namespace corvane::app {

// The assistant's one notice line; pointsToSettings offers the way to the AI settings.
struct AssistantNotice {
    std::string text;
    bool pointsToSettings = false;
    friend bool operator==(const AssistantNotice&, const AssistantNotice&) = default;
};

} // namespace corvane::app
