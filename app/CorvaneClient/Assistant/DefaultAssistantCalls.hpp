#pragma once

#include "CorvaneClient/Assistant/AssistantCalls.hpp"

#include <memory>

namespace corvane::app {

class CallPool;
class DaemonConnection;
class MainQueue;

// The daemon connection as the assistant's calls: each unary call runs on the pool given (the
// session's gives each call a thread of its own) and comes back on the main queue. No call has a
// deadline: a model step or a worker starting on a loaded machine can take longer than any bound,
// and the daemon goes on with a turn the app gave up on. Closing the connection (the session's
// stop) still ends a call.
class DefaultAssistantCalls : public AssistantCalls {
public:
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
