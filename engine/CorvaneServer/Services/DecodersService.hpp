#pragma once

#include <memory>

#include <grpcpp/server_context.h>
#include <grpcpp/support/status.h>

#include "corvane/v1/decode.grpc.pb.h"

namespace corvane::server {

class DecoderRegistry;
class RecordHub;
class RecordStore;
class SessionStore;

// corvane.v1.Decoders: the installed decoders with the record store's settings, live records from the
// hub with replay after a known seq, and queries over kept records. A thin adapter: the registry, the
// hub and the store do the work; this adds the caller's presence.
class DecodersService final : public corvane::v1::Decoders::Service {
public:
    DecodersService(std::shared_ptr<const DecoderRegistry> decoders, std::shared_ptr<RecordHub> hub,
                    std::shared_ptr<RecordStore> records, std::shared_ptr<SessionStore> store);

    grpc::Status ListDecoders(grpc::ServerContext* context, const corvane::v1::ListDecodersRequest* request,
                              corvane::v1::ListDecodersResponse* response) override;
    grpc::Status SubscribeRecords(grpc::ServerContext* context, const corvane::v1::RecordSubscription* request,
                                  grpc::ServerWriter<corvane::v1::DecodeRecord>* writer) override;
    grpc::Status QueryRecords(grpc::ServerContext* context, const corvane::v1::RecordQuery* request,
                              corvane::v1::RecordPage* response) override;

private:
    const std::shared_ptr<const DecoderRegistry> decoders_;
    const std::shared_ptr<RecordHub> hub_;
    const std::shared_ptr<RecordStore> records_;
    const std::shared_ptr<SessionStore> store_;
};

} // namespace corvane::server
