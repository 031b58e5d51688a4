/*
 * Turns the assistant's unary calls into lines of text and answers them through one coroutine,
 * reply(). Start and view-tool requests are also kept whole, before reply() is entered. An answer
 * comes from the test's `answer` if set, otherwise from `daemon`, whose seq grows with each
 * default answer. conversation() goes another way: it leaves no line in `made` and shares its
 * buffer with the test.
 */
#include "FakeAssistantCalls.hpp"

#include <algorithm>

namespace corvane::app::testing {

namespace v1 = corvane::v1;

// The line is taken by value, so the coroutine's own copy survives the latency wait.
Task<v1::Conversation> FakeAssistantCalls::reply(std::string line) {
    made.push_back(line);
    if (latency.count() > 0) {
        co_await sleepFor(*queue_, latency);
    }
    Answer a;
    if (answer) {
        // Chosen only after the wait, so a test may change `answer` while a call is pending.
        a = answer(line);
    } else {
        if (line == "start") {
            daemon.Clear();
            daemon.set_conversation_id("conv_1");
            daemon.set_state(v1::CONVERSATION_IDLE);
            daemon.set_provider("anthropic");
            daemon.set_model("claude");
        }
        // Clear() puts seq back to 0: a start answers with seq 1, the next default answer with 2.
        daemon.set_seq(daemon.seq() + 1);
        a = daemon;
    }
    if (const auto* error = std::get_if<CorvaneError>(&a)) {
        throw *error;
    }
    co_return std::get<v1::Conversation>(a);
}

Task<v1::Conversation> FakeAssistantCalls::startConversation(v1::StartConversationRequest request) {
    starts.push_back(request);
    return reply("start");
}

Task<v1::Conversation> FakeAssistantCalls::sendMessage(v1::SendMessageRequest request) {
    return reply("send " + request.conversation_id() + " " + request.text());
}

Task<v1::Conversation> FakeAssistantCalls::resolveAction(v1::ResolveActionRequest request) {
    return reply("resolve " + request.conversation_id() + " " + request.call_id() + " " +
                 (request.approve() ? "true" : "false") + " " + std::to_string(request.scope()));
}

Task<v1::Conversation> FakeAssistantCalls::answerViewTool(v1::AnswerViewToolRequest request) {
    answers.push_back(request);
    return reply("answer " + request.conversation_id() + " " + request.call_id() + " " +
                 request.result_text());
}

Task<v1::Conversation> FakeAssistantCalls::stopTurn(v1::ConversationRef request) {
    return reply("stop " + request.conversation_id());
}

Task<v1::Conversation> FakeAssistantCalls::endConversation(v1::ConversationRef request) {
    return reply("end " + request.conversation_id());
}

std::unique_ptr<ClientStream<v1::Conversation>>
FakeAssistantCalls::conversation(const std::string& conversationID, uint64_t sinceSeq) {
    auto buffer = std::make_shared<StreamBuffer<v1::Conversation>>(0);
    watches.push_back(Watch{conversationID, sinceSeq, queue_->now(), buffer});
    if (onWatch) {
        // The reference points into `watches`, which a later watch may reallocate: keep the
        // buffer, not the reference.
        onWatch(watches.back());
    }
    return std::make_unique<ClientStream<v1::Conversation>>(buffer, nullptr);
}

// Matches leading text only, so "st" counts both start and stop lines.
size_t FakeAssistantCalls::count(const std::string& prefix) const {
    return static_cast<size_t>(
        std::count_if(made.begin(), made.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

} // namespace corvane::app::testing
