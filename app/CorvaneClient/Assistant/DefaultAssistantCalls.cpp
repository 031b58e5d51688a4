/*
 * Carries the assistant's calls over the daemon connection. Each request method passes its request
 * and the matching stub method to unary(), which runs the call through offThread and finishes with
 * the conversation it returns. conversation() goes another way: it hands back the connection's
 * stream directly, with no pool or coroutine involved.
 */
#include "CorvaneClient/Assistant/DefaultAssistantCalls.hpp"

#include "CorvaneClient/Link/DaemonConnection.hpp"

namespace corvane::app {

namespace v1 = corvane::v1;

DefaultAssistantCalls::DefaultAssistantCalls(std::shared_ptr<DaemonConnection> daemon,
                                             std::shared_ptr<MainQueue> queue, std::shared_ptr<CallPool> pool)
    : daemon_(std::move(daemon)), queue_(std::move(queue)), pool_(std::move(pool)) {}

// The request is taken by value so that it lives in the coroutine frame. A reference would point
// at the calling method's parameter, which is gone once that method has returned its Task.
template <class Request, class Method>
Task<v1::Conversation> DefaultAssistantCalls::unary(Request request, Method method) {
    // The frame keeps what the call uses, so the adapter may go first.
    auto daemon = daemon_;
    auto queue = queue_;
    auto pool = pool_;
    // A named awaitable: with the lambda a temporary inside co_await, GCC 12 builds crashed freeing the
    // request.
    auto call =
        offThread(*queue, *pool, [daemon, request = std::move(request), method](std::stop_token stop) {
            return daemon->call(daemon->assistant(), method, request, stop, DaemonConnection::noDeadline);
        });
    co_return co_await call;
}

Task<v1::Conversation> DefaultAssistantCalls::startConversation(v1::StartConversationRequest request) {
    return unary(std::move(request), &v1::Assistant::Stub::StartConversation);
}

Task<v1::Conversation> DefaultAssistantCalls::sendMessage(v1::SendMessageRequest request) {
    return unary(std::move(request), &v1::Assistant::Stub::SendMessage);
}

Task<v1::Conversation> DefaultAssistantCalls::resolveAction(v1::ResolveActionRequest request) {
    return unary(std::move(request), &v1::Assistant::Stub::ResolveAction);
}

Task<v1::Conversation> DefaultAssistantCalls::answerViewTool(v1::AnswerViewToolRequest request) {
    return unary(std::move(request), &v1::Assistant::Stub::AnswerViewTool);
}

Task<v1::Conversation> DefaultAssistantCalls::stopTurn(v1::ConversationRef request) {
    return unary(std::move(request), &v1::Assistant::Stub::StopTurn);
}

Task<v1::Conversation> DefaultAssistantCalls::endConversation(v1::ConversationRef request) {
    return unary(std::move(request), &v1::Assistant::Stub::EndConversation);
}

std::unique_ptr<ClientStream<v1::Conversation>>
DefaultAssistantCalls::conversation(const std::string& conversationID, uint64_t sinceSeq) {
    return daemon_->conversation(conversationID, sinceSeq);
}

} // namespace corvane::app
