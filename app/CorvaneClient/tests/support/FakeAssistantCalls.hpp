#pragma once

#include "CorvaneClient/Assistant/AssistantCalls.hpp"
#include "CorvaneClient/Link/CorvaneError.hpp"
#include "ManualMainQueue.hpp"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace corvane::app::testing {

// The assistant's calls in memory. Every unary call is written down as one line ("start",
// "send conv_1 hello", "resolve conv_1 c2 true 1", "answer conv_1 c2 <text>", "stop conv_1",
// "end conv_1") and answered by `answer` (by default: the held conversation one seq newer), after
// `latency` on the queue when it is not zero. Every watch is kept, with the time it opened; its
// buffer is the test's to fill and end.
class FakeAssistantCalls : public AssistantCalls {
public:
    using Answer = std::variant<corvane::v1::Conversation, CorvaneError>;
    struct Watch {
        std::string id;
        uint64_t sinceSeq = 0;
        MainQueue::Duration openedAt{};
        std::shared_ptr<StreamBuffer<corvane::v1::Conversation>> buffer;
    };

    explicit FakeAssistantCalls(std::shared_ptr<ManualMainQueue> queue) : queue_(std::move(queue)) {}

    std::vector<std::string> made;
    std::vector<corvane::v1::StartConversationRequest> starts;
    std::vector<corvane::v1::AnswerViewToolRequest> answers;
    std::vector<Watch> watches;
    // Gives the answer to each call by its line.
    std::function<Answer(const std::string& line)> answer;
    // Called with each new watch; by default it stays open.
    std::function<void(Watch&)> onWatch;
    MainQueue::Duration latency{0};
    // What the default answer builds on: the daemon's copy.
    corvane::v1::Conversation daemon;

    Task<corvane::v1::Conversation> startConversation(corvane::v1::StartConversationRequest request) override;
    Task<corvane::v1::Conversation> sendMessage(corvane::v1::SendMessageRequest request) override;
    Task<corvane::v1::Conversation> resolveAction(corvane::v1::ResolveActionRequest request) override;
    Task<corvane::v1::Conversation> answerViewTool(corvane::v1::AnswerViewToolRequest request) override;
    Task<corvane::v1::Conversation> stopTurn(corvane::v1::ConversationRef request) override;
    Task<corvane::v1::Conversation> endConversation(corvane::v1::ConversationRef request) override;
    std::unique_ptr<ClientStream<corvane::v1::Conversation>> conversation(const std::string& conversationID,
                                                                          uint64_t sinceSeq) override;

    size_t count(const std::string& prefix) const;

private:
    Task<corvane::v1::Conversation> reply(std::string line);
    std::shared_ptr<ManualMainQueue> queue_;
};

} // namespace corvane::app::testing
