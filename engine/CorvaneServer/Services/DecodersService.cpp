/*
 * Answers decoder calls by running a lambda through the shared wrappers, which turn whatever it
 * throws into the call's status. The two unary calls copy state from the registry and the record
 * store into the response. The streaming call holds a hub subscription and loops on it until the
 * call is cancelled, the subscription ends or a write fails.
 */
#include "CorvaneServer/Services/DecodersService.hpp"

#include <chrono>
#include <utility>

#include "CorvaneServer/Decoders/DecoderRegistry.hpp"
#include "CorvaneServer/Decoders/RecordHub.hpp"
#include "CorvaneServer/Decoders/RecordStore.hpp"
#include "CorvaneServer/Mapping/RPCError.hpp"
#include "CorvaneServer/Services/HandlerWrapper.hpp"
#include "CorvaneServer/Services/OpenStream.hpp"

namespace corvane::server {

namespace {

// Short enough that a cancelled call ends promptly, long enough not to spin.
constexpr std::chrono::milliseconds recordWait{200};

} // namespace

DecodersService::DecodersService(std::shared_ptr<const DecoderRegistry> decoders, std::shared_ptr<RecordHub> hub,
                                 std::shared_ptr<RecordStore> records, std::shared_ptr<SessionStore> store)
    : decoders_(std::move(decoders)), hub_(std::move(hub)), records_(std::move(records)), store_(std::move(store)) {}

grpc::Status DecodersService::ListDecoders(grpc::ServerContext* context, const corvane::v1::ListDecodersRequest*,
                                           corvane::v1::ListDecodersResponse* response) {
    return runUnary(*store_, context, [&](const ClientContext&) {
        // A null registry or record store leaves its fields of the response at their defaults, and
        // the call still succeeds.
        if (decoders_) {
            for (auto& installed : decoders_->scan())
                *response->add_decoders() = std::move(installed.manifest);
            for (const auto& directory : decoders_->searchPath())
                response->add_search_path(directory);
        }
        if (records_) {
            response->set_store_path(records_->directory());
            response->set_store_cap_bytes(records_->capBytes());
            response->set_store_age_days(records_->ageDays());
        }
    });
}

grpc::Status DecodersService::SubscribeRecords(grpc::ServerContext* context,
                                               const corvane::v1::RecordSubscription* request,
                                               grpc::ServerWriter<corvane::v1::DecodeRecord>* writer) {
    return runHandler(context, [&](const ClientContext& client) {
        // Declared before the OpenStream, so on every exit, a throw included, the stream is closed
        // first and the subscription destroyed after it. The hub has to be non-null here, unlike
        // the registry and the record store.
        RecordStream subscription = hub_->subscribe(*request);
        const OpenStream open(*store_, client);
        writer->SendInitialMetadata(); // subscribed: a client that waits for this misses nothing
        while (true) {
            const RecordStream::Record record = subscription.next(recordWait);
            // A record that arrives after the cancel is not written; the call ends normally.
            if (context->IsCancelled())
                return;
            // An empty record alone does not end the stream: ended() separates a finished
            // subscription from a wait that brought nothing, which loops round to check for a
            // cancel again.
            if (!record) {
                if (subscription.ended())
                    return;
                continue;
            }
            if (!writer->Write(*record))
                throw RPCError{grpc::StatusCode::CANCELLED, "the record stream could not be written", std::nullopt};
        }
    });
}

grpc::Status DecodersService::QueryRecords(grpc::ServerContext* context, const corvane::v1::RecordQuery* request,
                                           corvane::v1::RecordPage* response) {
    return runUnary(*store_, context, [&](const ClientContext&) {
        // Without a record store the caller gets an empty page and an OK status.
        if (records_)
            *response = records_->query(*request);
    });
}

} // namespace corvane::server
