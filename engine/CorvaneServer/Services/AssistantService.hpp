/*
 * Declares the gRPC service that exposes the conversation store, with one override for each call
 * handled. Requests can arrive on several handler threads at once; they share only the two store
 * pointers, which are fixed at construction.
 */
#pragma once

#include <memory>

#include <grpcpp/server_context.h>
#include <grpcpp/support/status.h>

#include "corvane/v1/ai.grpc.pb.h"

namespace corvane::server {

// Forward declarations are enough for the shared_ptr members; the source file includes the full
// types before it calls into them.
class ConversationStore;
class SessionStore;

// corvane.v1.Assistant: a thin edge over the conversation store. Each call runs for its client, unary
// calls keep the client's presence alive first, and the store's errors become statuses.
class AssistantService final : public corvane::v1::Assistant::Service {
public:
    // The conversation store comes first here, whereas BulkService takes the session store first.
    // The types differ, so swapped arguments do not compile.
    AssistantService(std::shared_ptr<ConversationStore> conversations, std::shared_ptr<SessionStore> store);

    // Keep override on these methods: with a signature that no longer matched the generated base,
    // gRPC would answer the call with its default UNIMPLEMENTED.
    grpc::Status StartConversation(grpc::ServerContext* context,
                                   const corvane::v1::StartConversationRequest* request,
                                   corvane::v1::Conversation* response) override;
    grpc::Status SendMessage(grpc::ServerContext* context, const corvane::v1::SendMessageRequest* request,
                             corvane::v1::Conversation* response) override;
    // Occupies its handler thread for as long as the watch lasts. It ends OK when the watch ends,
    // and CANCELLED when the client goes away or a write fails.
    grpc::Status WatchConversation(grpc::ServerContext* context,
                                   const corvane::v1::WatchConversationRequest* request,
                                   grpc::ServerWriter<corvane::v1::Conversation>* writer) override;
    grpc::Status ResolveAction(grpc::ServerContext* context, const corvane::v1::ResolveActionRequest* request,
                               corvane::v1::Conversation* response) override;
    grpc::Status AnswerViewTool(grpc::ServerContext* context,
                                const corvane::v1::AnswerViewToolRequest* request,
                                corvane::v1::Conversation* response) override;
    grpc::Status StopTurn(grpc::ServerContext* context, const corvane::v1::ConversationRef* request,
                          corvane::v1::Conversation* response) override;
    grpc::Status EndConversation(grpc::ServerContext* context, const corvane::v1::ConversationRef* request,
                                 corvane::v1::Conversation* response) override;
    grpc::Status ListConversations(grpc::ServerContext* context,
                                   const corvane::v1::ListConversationsRequest* request,
                                   corvane::v1::ListConversationsResponse* response) override;
    // Takes the same ConversationRef as StopTurn and EndConversation, but answers with no
    // conversation.
    grpc::Status DeleteConversation(grpc::ServerContext* context, const corvane::v1::ConversationRef* request,
                                    corvane::v1::Empty* response) override;
    grpc::Status SetApprovalMode(grpc::ServerContext* context,
                                 const corvane::v1::SetApprovalModeRequest* request,
                                 corvane::v1::Conversation* response) override;

private:
    // Const pointers, so concurrent calls read them without a lock. Shared ownership keeps each
    // store alive at least as long as the service.
    const std::shared_ptr<ConversationStore> conversations_;
    // Serves the client's presence only, through runUnary and OpenStream; no conversation is read
    // from it.
    const std::shared_ptr<SessionStore> store_;
};

} // namespace corvane::server
