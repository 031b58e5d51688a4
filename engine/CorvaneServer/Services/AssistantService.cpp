/*
 * Answers the assistant calls by passing each request to the conversation store and putting what
 * it returns into the response. Unary bodies run as lambdas inside runUnary, which is given the
 * session store and supplies the calling client. The one streaming call runs inside runHandler
 * instead and holds an OpenStream for as long as it pumps snapshots. Bodies report failure by
 * throwing, so a lambda that returns normally means success.
 */
#include "CorvaneServer/Services/AssistantService.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "CorvaneServer/AI/ConversationStore.hpp"
#include "CorvaneServer/Mapping/RPCError.hpp"
#include "CorvaneServer/Services/HandlerWrapper.hpp"
#include "CorvaneServer/Services/OpenStream.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;

namespace {

// How long the pump waits for a snapshot before it looks at the call again.
constexpr std::chrono::milliseconds snapshotWait{200};

} // namespace

// Neither pointer is checked here or later, and the calls dereference both, so the caller must
// pass two live stores.
AssistantService::AssistantService(std::shared_ptr<ConversationStore> conversations,
                                   std::shared_ptr<SessionStore> store)
    : conversations_(std::move(conversations)), store_(std::move(store)) {}

grpc::Status AssistantService::StartConversation(grpc::ServerContext* context,
                                                 const v1::StartConversationRequest* request,
                                                 v1::Conversation* response) {
    // The response is assigned only after the store call returns, so a call that throws leaves it
    // untouched. The other unary calls that answer with a conversation work the same way.
    return runUnary(*store_, context, [&](const ClientContext& client) {
        *response = conversations_->start(*request, client);
    });
}

grpc::Status AssistantService::SendMessage(grpc::ServerContext* context,
                                           const v1::SendMessageRequest* request,
                                           v1::Conversation* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        *response = conversations_->send(request->conversation_id(), request->text(), client);
    });
}

// The watch is asked for first, so an unknown conversation fails before the stream counts as the
// client's presence.
grpc::Status AssistantService::WatchConversation(grpc::ServerContext* context,
                                                 const v1::WatchConversationRequest* request,
                                                 grpc::ServerWriter<v1::Conversation>* writer) {
    return runHandler(context, [&](const ClientContext& client) {
        // Declared before the OpenStream, so on every way out the stream's presence ends first and
        // the watch is released last.
        const auto watch = conversations_->watch(request->conversation_id(), request->since_seq());
        // Must stay a named local: an unnamed temporary would be destroyed at the end of this
        // statement, and the client would not count as present while the loop runs.
        const OpenStream open(*store_, client);
        writer->SendInitialMetadata(); // the watch is registered: a client that waits for this misses nothing
        // Cancellation is looked at only between waits. On a quiet conversation, a call cancelled
        // 50 ms into a 200 ms wait is noticed up to about 150 ms later.
        while (!context->IsCancelled()) {
            const auto snapshot = watch->pop(snapshotWait);
            // An empty result means either that the wait ran out or that the watch is over. Asking
            // ended() only now lets any snapshot pop still hands out be written before the call
            // finishes.
            if (!snapshot) {
                if (watch->ended())
                    return;
                continue;
            }
            // The first dereference opens the optional and the second reaches the message it
            // refers to. Write returns false once the stream is broken, after which no later
            // snapshot could arrive either.
            if (!writer->Write(**snapshot))
                throw RPCError{grpc::StatusCode::CANCELLED, "the conversation stream could not be written",
                               std::nullopt};
        }
        // Reached only through cancellation, since an ended watch returns from inside the loop.
        throw RPCError{grpc::StatusCode::CANCELLED, "the call was cancelled", std::nullopt};
    });
}

grpc::Status AssistantService::ResolveAction(grpc::ServerContext* context,
                                             const v1::ResolveActionRequest* request,
                                             v1::Conversation* response) {
    // The scope goes along whether the action is approved or refused; what it means for a refusal
    // is left to the store.
    return runUnary(*store_, context, [&](const ClientContext& client) {
        *response = conversations_->resolve(request->conversation_id(), request->call_id(),
                                            request->approve(), request->scope(), client);
    });
}

grpc::Status AssistantService::AnswerViewTool(grpc::ServerContext* context,
                                              const v1::AnswerViewToolRequest* request,
                                              v1::Conversation* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        *response = conversations_->answerView(*request, client);
    });
}

grpc::Status AssistantService::StopTurn(grpc::ServerContext* context, const v1::ConversationRef* request,
                                        v1::Conversation* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        *response = conversations_->stopTurn(request->conversation_id(), client);
    });
}

grpc::Status AssistantService::EndConversation(grpc::ServerContext* context,
                                               const v1::ConversationRef* request,
                                               v1::Conversation* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        *response = conversations_->end(request->conversation_id(), client);
    });
}

grpc::Status AssistantService::ListConversations(grpc::ServerContext* context,
                                                 const v1::ListConversationsRequest*,
                                                 v1::ListConversationsResponse* response) {
    // The client is ignored, so the list is not narrowed to the caller here.
    return runUnary(*store_, context, [&](const ClientContext&) {
        // Each message is moved out of the result, so list() has to return a collection of its
        // own; a reference to the store's state would be emptied by this loop.
        for (auto& conversation : conversations_->list())
            *response->add_conversations() = std::move(conversation);
    });
}

grpc::Status AssistantService::DeleteConversation(grpc::ServerContext* context,
                                                  const v1::ConversationRef* request, v1::Empty*) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        // There is nothing to fill in the empty response, so the status alone tells the client the
        // outcome.
        conversations_->remove(request->conversation_id(), client);
    });
}

grpc::Status AssistantService::SetApprovalMode(grpc::ServerContext* context,
                                               const v1::SetApprovalModeRequest* request,
                                               v1::Conversation* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        *response = conversations_->setMode(request->conversation_id(), request->mode(), client);
    });
}

} // namespace corvane::server
