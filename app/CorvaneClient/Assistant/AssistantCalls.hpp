#pragma once

#include "CorvaneClient/Link/ClientStream.hpp"
#include "CorvaneClient/Link/Task.hpp"

#include <corvane/v1/ai.pb.h>

#include <cstdint>
#include <memory>
#include <string>

namespace corvane::app {

// The daemon operations one assistant conversation needs. Each unary operation answers the whole
// conversation as the daemon holds it afterwards, or fails with the call's CorvaneError; the watch
// yields every newer copy and ends normally, or with a CorvaneError. Nothing is retried here.
class AssistantCalls {
public:
    virtual ~AssistantCalls() = default;

    virtual Task<corvane::v1::Conversation>
    startConversation(corvane::v1::StartConversationRequest request) = 0;
    virtual Task<corvane::v1::Conversation> sendMessage(corvane::v1::SendMessageRequest request) = 0;
    virtual Task<corvane::v1::Conversation> resolveAction(corvane::v1::ResolveActionRequest request) = 0;
    virtual Task<corvane::v1::Conversation> answerViewTool(corvane::v1::AnswerViewToolRequest request) = 0;
    virtual Task<corvane::v1::Conversation> stopTurn(corvane::v1::ConversationRef request) = 0;
    virtual Task<corvane::v1::Conversation> endConversation(corvane::v1::ConversationRef request) = 0;
    // Returned at once; dropping it cancels the call.
    virtual std::unique_ptr<ClientStream<corvane::v1::Conversation>>
    conversation(const std::string& conversationID, uint64_t sinceSeq) = 0;
};

} // namespace corvane::app
