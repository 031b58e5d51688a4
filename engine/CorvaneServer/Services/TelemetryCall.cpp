/*
 * Runs one telemetry stream for its client: construction resolves the scope, opens the stream and
 * starts the merge, run() writes what the merge has produced, and destruction undoes it all. The
 * merge thread and the writing thread pass messages only through output_.
 */
#include "CorvaneServer/Services/TelemetryCall.hpp"

#include <optional>
#include <utility>

#include "CorvaneServer/Mapping/RPCError.hpp"
#include "CorvaneServer/Services/TelemetrySession.hpp"

namespace corvane::server {

TelemetryCall::OpenStream::OpenStream(TelemetrySession& session, ClientContext client)
    : session_(session), client_(std::move(client)) {
    session_.streamOpened(client_);
}

TelemetryCall::OpenStream::~OpenStream() {
    session_.streamClosed(client_);
}

TelemetryCall::TelemetryCall(TelemetrySession& session, std::shared_ptr<DetectionFeed> detections,
                             const corvane::v1::TelemetrySubscription& request, ClientContext client,
                             const engine::JThreadStart& startMerge)
    : filter_(TelemetryFilter::resolve(request, session)), open_(session, std::move(client)),
      merge_(session, std::move(detections), filter_, output_) {
    merge_.start(startMerge); // when it throws, the members undo the stream's opening and the drains
}

TelemetryCall::~TelemetryCall() {
    // Joins the merge thread first, so nothing is still producing when the output closes.
    merge_.stop();
    output_.close();
}

void TelemetryCall::run(const Write& write, const Cancelled& cancelled) {
    while (!cancelled()) {
        std::optional<corvane::v1::TelemetryMsg> msg = output_.next(writerWait);
        if (!msg) {
            // No message means a time-out or the end, so a quiet stream rechecks cancellation
            // about every 200 ms.
            if (output_.ended())
                return;
            continue;
        }
        if (!write(*msg))
            throw RPCError{grpc::StatusCode::CANCELLED, "the telemetry stream could not be written",
                           std::nullopt};
    }
}

} // namespace corvane::server
