#pragma once

#include "CorvaneClient/Assistant/AssistantModels.hpp"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>

namespace corvane::app {

// What of the assistant's replies a screen reader has not been told yet: the words a turn added
// since it was last told, once the model stops writing (the turn done, or the conversation no longer
// thinking), so a reply streamed in pieces is told whole and once. What the first look finds was
// there before the person came and is taken as heard.
class RepliesTold {
public:
    // None held counts as a look too.
    QStringList news(const std::optional<ConversationView>& view);

private:
    bool looked_ = false;
    std::string conversation_;
    // Turn id to the text told of it.
    std::map<std::string, std::string> told_;
};

} // namespace corvane::app
