// The two streaming calls of corvane.v1.Control: WatchEvents and WriteParams.

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "CorvaneServer/Mapping/RPCError.hpp"
#include "CorvaneServer/Services/ControlService.hpp"
#include "CorvaneServer/Services/HandlerWrapper.hpp"
#include "CorvaneServer/Services/OpenStream.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "CorvaneServer/WriteCoalescer.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;

namespace {

// How long the pump waits for an event before it looks at the call again.
constexpr std::chrono::milliseconds eventWait{200};

RPCError streamCancelled(const char* message) {
    return RPCError{grpc::StatusCode::CANCELLED, message, std::nullopt};
}

} // namespace

void ControlService::afterWatchCheck(std::function<void()> hook) {
    std::lock_guard lock(seamMutex_);
    afterWatchCheck_ = std::move(hook);
}

void ControlService::watchChecked() {
    std::function<void()> hook;
    {
        std::lock_guard lock(seamMutex_);
        hook = std::exchange(afterWatchCheck_, {});
    }
    if (hook)
        hook();
}

// The scope's capture is checked in the step that subscribes, so one destroyed meanwhile is either
// refused or ends the stream with its removal; a refused scope fails before the stream counts as the
// client's presence. The initial metadata goes out only once the subscription is live, so a client
// that waits for it misses no event.
grpc::Status ControlService::WatchEvents(grpc::ServerContext* context, const v1::EventScope* request,
                                         grpc::ServerWriter<v1::Event>* writer) {
    return runHandler(context, [&](const ClientContext& client) {
        const EventScopeFilter scope(*request);
        const std::optional<std::uint64_t> sinceSeq =
            request->has_since_seq() ? std::optional<std::uint64_t>(request->since_seq()) : std::nullopt;
        const EventSubscription events = store_->checkedEvents(scope, sinceSeq);
        watchChecked();
        const OpenStream open(*store_, client);
        writer->SendInitialMetadata();
        while (!context->IsCancelled()) {
            const EventPtr event = events.pop(eventWait);
            if (!event) {
                if (events.ended())
                    return; // the daemon finished the streams: OK after what was buffered
                continue;
            }
            if (!writer->Write(*event))
                throw streamCancelled("the event stream could not be written");
        }
        throw streamCancelled("the call was cancelled");
    });
}

// The handler thread reads the stream, which never waits for the store; the coalescer's helper thread
// applies a batch after each 20 ms pause. A half-close and a cancellation both end the reading; what
// was read is still applied before the summary is answered. The call itself never fails.
grpc::Status ControlService::WriteParams(grpc::ServerContext* context,
                                         grpc::ServerReader<v1::ParamWrite>* reader,
                                         v1::WriteSummary* response) {
    return runHandler(context, [&](const ClientContext& client) {
        const OpenStream open(*store_, client);
        WriteCoalescer coalescer(
            [&](const v1::ParamWrite& write) {
                if (auto refusal = store_->applyWrite(write, client))
                    throw std::move(*refusal);
            },
            [&](const v1::WriteRejected& rejected) {
                v1::Event event;
                *event.mutable_write_rejected() = rejected;
                store_->emit(std::move(event), std::nullopt, client);
            });
        *response = coalescer.run([reader](v1::ParamWrite& write) { return reader->Read(&write); });
    });
}

} // namespace corvane::server
