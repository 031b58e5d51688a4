#include "CorvaneServer/Services/BulkService.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "CorvaneServer/Bulk/Registry/StreamRegistry.hpp"
#include "CorvaneServer/Mapping/RPCError.hpp"
#include "CorvaneServer/Services/HandlerWrapper.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;
using engine::EngineError;

namespace {

// How long a new reader waits for a reader whose call just ended to leave the stream. The leaving
// pump is woken at once, so this only bounds a reader that really is still reading.
constexpr std::chrono::milliseconds handOverWait{1000};
constexpr std::chrono::milliseconds handOverPoll{5};

engine::StreamID parsedStreamID(const std::string& text) {
    const auto id = engine::StreamID::fromString(text);
    if (!id)
        throw EngineError::streamNotFound(text);
    return *id;
}

// The reader's hold on the stream and its client's open-stream count, released on the handler
// thread before the handler returns, so a client that reconnects at once finds the stream free.
class Reading {
public:
    Reading(StreamRegistry& registry, SessionStore& store, const engine::StreamID& id,
            const ClientContext& client)
        : registry_(registry), store_(store), id_(id), client_(client) {
        store_.streamOpened(client_);
    }
    ~Reading() {
        registry_.endReading(id_);
        store_.streamClosed(client_);
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

private:
    StreamRegistry& registry_;
    SessionStore& store_;
    const engine::StreamID id_;
    const ClientContext client_;
};

// beginReading, giving a reader whose call was cancelled the moment it needs to notice and leave.
std::shared_ptr<BulkSubscription> takeOver(StreamRegistry& registry, const engine::StreamID& id) {
    const auto deadline = std::chrono::steady_clock::now() + handOverWait;
    for (;;) {
        try {
            return registry.beginReading(id);
        } catch (const EngineError& error) {
            if (error.code() != EngineError::Code::failedPrecondition ||
                std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        registry.wakeReader(id);
        std::this_thread::sleep_for(handOverPoll);
    }
}

RPCError cancelled(const char* message) {
    return RPCError{grpc::StatusCode::CANCELLED, message, std::nullopt};
}

} // namespace

BulkService::BulkService(std::shared_ptr<SessionStore> store, std::shared_ptr<StreamRegistry> registry)
    : store_(std::move(store)), registry_(std::move(registry)) {}

grpc::Status BulkService::Subscribe(grpc::ServerContext* context, const v1::SubscribeRequest* request,
                                    v1::StreamDescriptor* response) {
    return runUnary(*store_, context,
                    [&](const ClientContext&) { *response = registry_->subscribe(*request); });
}

grpc::Status BulkService::Stream(grpc::ServerContext* context, const v1::StreamRef* request,
                                 grpc::ServerWriter<v1::Frame>* writer) {
    return runHandler(context, [&](const ClientContext& client) {
        const engine::StreamID id = parsedStreamID(request->stream_id());
        const std::shared_ptr<BulkSubscription> subscription = takeOver(*registry_, id);
        const Reading reading(*registry_, *store_, id, client);
        writer->SendInitialMetadata();
        const StreamRegistry::RunEnd end = StreamRegistry::run(
            *subscription, [&](const v1::Frame& frame) { return writer->Write(frame); },
            [&] { return context->IsCancelled(); });
        if (end == StreamRegistry::RunEnd::writeFailed)
            throw cancelled("the bulk stream could not be written");
        if (end == StreamRegistry::RunEnd::cancelled)
            throw cancelled("the call was cancelled");
    });
}

grpc::Status BulkService::Unsubscribe(grpc::ServerContext* context, const v1::StreamRef* request,
                                      v1::Empty*) {
    return runUnary(*store_, context, [&](const ClientContext&) {
        registry_->unsubscribe(parsedStreamID(request->stream_id()));
    });
}

} // namespace corvane::server
