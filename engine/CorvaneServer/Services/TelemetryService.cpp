#include "CorvaneServer/Services/TelemetryService.hpp"

#include <utility>

#include "CorvaneServer/Services/DefaultTelemetrySession.hpp"
#include "CorvaneServer/Services/HandlerWrapper.hpp"
#include "CorvaneServer/Services/TelemetryCall.hpp"

namespace corvane::server {

TelemetryService::TelemetryService(std::shared_ptr<SessionStore> store,
                                   std::shared_ptr<DetectionFeed> detections)
    : TelemetryService(std::make_shared<DefaultTelemetrySession>(std::move(store)), std::move(detections)) {}

TelemetryService::TelemetryService(std::shared_ptr<TelemetrySession> session,
                                   std::shared_ptr<DetectionFeed> detections)
    : session_(std::move(session)), detections_(std::move(detections)) {}

// The initial metadata goes out once every drain and subscription is live, so a client that waits
// for it misses nothing produced afterwards. Presence closes on this thread, before the status.
grpc::Status TelemetryService::Subscribe(grpc::ServerContext* context,
                                         const corvane::v1::TelemetrySubscription* request,
                                         grpc::ServerWriter<corvane::v1::TelemetryMsg>* writer) {
    return runHandler(context, [&](const ClientContext& client) {
        TelemetryCall call(*session_, detections_, *request, client);
        writer->SendInitialMetadata();
        call.run([writer](const corvane::v1::TelemetryMsg& msg) { return writer->Write(msg); },
                 [context] { return context->IsCancelled(); });
    });
}

} // namespace corvane::server
