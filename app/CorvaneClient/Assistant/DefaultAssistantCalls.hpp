#pragma once

#include "CorvaneClient/Assistant/AssistantCalls.hpp"

#include <chrono>
#include <memory>

namespace corvane::app {

class CallPool;
class DaemonConnection;
class MainQueue;

// The daemon connection as the assistant's calls: each unary call runs on the call pool and comes
// back on the main queue.
class DefaultAssistantCalls : public AssistantCalls {
public:
    // A model step can take a while before the daemon answers; the connection's 10 s is too short.
    static constexpr std::chrono::seconds callDeadline{30};

    DefaultAssistantCalls(std::shared_ptr<DaemonConnection> daemon, std::shared_ptr<MainQueue> queue,
                          std::shared_ptr<CallPool> pool);

    const std::shared_ptr<DaemonConnection>& daemon() const { return daemon_; }

    Task<corvane::v1::Conversation> startConversation(corvane::v1::StartConversationRequest request) override;
    Task<corvane::v1::Conversation> sendMessage(corvane::v1::SendMessageRequest request) override;
    Task<corvane::v1::Conversation> resolveAction(corvane::v1::ResolveActionRequest request) override;
    Task<corvane::v1::Conversation> answerViewTool(corvane::v1::AnswerViewToolRequest request) override;
    Task<corvane::v1::Conversation> stopTurn(corvane::v1::ConversationRef request) override;
    Task<corvane::v1::Conversation> endConversation(corvane::v1::ConversationRef request) override;
    std::unique_ptr<ClientStream<corvane::v1::Conversation>> conversation(const std::string& conversationID,
                                                                          uint64_t sinceSeq) override;

private:
    template <class Request, class Method>
    Task<corvane::v1::Conversation> unary(Request request, Method method);

    std::shared_ptr<DaemonConnection> daemon_;
    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<CallPool> pool_;
};

} // namespace corvane::app
