/*
 * Returns the words each assistant turn has gained since the last look, keeping the text already
 * told per turn id and starting afresh when the conversation changes.
 */
#include "Assistant/RepliesTold.hpp"

#include <utility>

namespace corvane::app {

QStringList RepliesTold::news(const std::optional<ConversationView>& held) {
    const bool first = !std::exchange(looked_, true);
    if (!held) {
        return {};
    }
    const ConversationView& view = *held;
    if (view.conversationID != conversation_) {
        conversation_ = view.conversationID;
        told_.clear();
    }
    QStringList out;
    for (const TurnRow& turn : view.turns) {
        if (turn.role != TurnRow::Role::assistant || turn.text.empty() || (!turn.done && view.isThinking())) {
            continue;
        }
        std::string& told = told_[turn.id];
        if (told == turn.text) {
            continue;
        }
        // Pieces join at the end; text that changed otherwise is told whole.
        const std::string added = turn.text.starts_with(told) ? turn.text.substr(told.size()) : turn.text;
        // Recorded on the first look too, which only sets the baseline: with "Hi" told, a later
        // "Hi there" gives "there" after trimming, and another look gives nothing.
        told = turn.text;
        if (!first) {
            const QString words = QString::fromStdString(added).trimmed();
            if (!words.isEmpty()) {
                out << words;
            }
        }
    }
    return out;
}

} // namespace corvane::app
