#include "CorvaneClient/Assistant/AssistantController.hpp"

#include <cassert>

namespace corvane::app {

AssistantController::AssistantController(std::shared_ptr<DaemonConnection> calls,
                                         std::vector<corvane::v1::ViewTool> viewTools,
                                         std::vector<Duration> backoff)
    : calls_(std::move(calls)), viewTools_(std::move(viewTools)), backoff_(std::move(backoff)) {
    // A wait takes the step at min(n, size - 1): the last step repeats.
    assert(!backoff_.empty());
}

void AssistantController::absorb(const corvane::v1::Conversation& conversation) {
    if (!conversation_ || conversation_->conversation_id() != conversation.conversation_id() ||
        conversation.seq() <= conversation_->seq()) {
        return;
    }
    conversation_ = conversation;
    changed();
}

void AssistantController::hold(corvane::v1::Conversation conversation) {
    conversation_ = std::move(conversation);
    changed();
}

void AssistantController::changed() {
    if (onChange) {
        onChange(*this);
    }
}

} // namespace corvane::app
