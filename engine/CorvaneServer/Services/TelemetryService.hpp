#pragma once

#include <memory>

#include <grpcpp/server_context.h>
#include <grpcpp/support/status.h>
#include <grpcpp/support/sync_stream.h>

#include "CorvaneServer/Services/DetectionFeed.hpp"
#include "CorvaneServer/Services/TelemetrySession.hpp"
#include "corvane/v1/telemetry.grpc.pb.h"

namespace corvane::server {

class SessionStore;

// corvane.v1.Telemetry: one Subscribe call per TelemetryCall, written on the handler thread while the
// call's merge thread gathers its messages. No state of its own.
class TelemetryService final : public corvane::v1::Telemetry::Service {
public:
    // detections may be null: no scan or monitor feeds telemetry then.
    explicit TelemetryService(std::shared_ptr<SessionStore> store,
                              std::shared_ptr<DetectionFeed> detections = nullptr);
    TelemetryService(std::shared_ptr<TelemetrySession> session, std::shared_ptr<DetectionFeed> detections);

    grpc::Status Subscribe(grpc::ServerContext* context, const corvane::v1::TelemetrySubscription* request,
                           grpc::ServerWriter<corvane::v1::TelemetryMsg>* writer) override;

private:
    const std::shared_ptr<TelemetrySession> session_;
    const std::shared_ptr<DetectionFeed> detections_;
};

} // namespace corvane::server
