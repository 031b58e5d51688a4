#pragma once

#include <memory>

#include <grpcpp/server_context.h>
#include <grpcpp/support/status.h>
#include <grpcpp/support/sync_stream.h>

#include "corvane/v1/bulk.grpc.pb.h"

namespace corvane::server {

class SessionStore;
class StreamRegistry;

// corvane.v1.Bulk: a thin adapter over the stream registry. Subscribe and Unsubscribe count as the
// client's unary calls; a Stream call counts as one open stream of its client while it reads. No
// state of its own; every body runs through the handler wrapper.
class BulkService final : public corvane::v1::Bulk::Service {
public:
    BulkService(std::shared_ptr<SessionStore> store, std::shared_ptr<StreamRegistry> registry);

    grpc::Status Subscribe(grpc::ServerContext* context, const corvane::v1::SubscribeRequest* request,
                           corvane::v1::StreamDescriptor* response) override;
    // Ends OK once the stream is closed and its held frames are written; CANCELLED when the client
    // went away or a write failed, the stream staying open for the next reader.
    grpc::Status Stream(grpc::ServerContext* context, const corvane::v1::StreamRef* request,
                        grpc::ServerWriter<corvane::v1::Frame>* writer) override;
    grpc::Status Unsubscribe(grpc::ServerContext* context, const corvane::v1::StreamRef* request,
                             corvane::v1::Empty* response) override;

private:
    const std::shared_ptr<SessionStore> store_;
    const std::shared_ptr<StreamRegistry> registry_;
};

} // namespace corvane::server
