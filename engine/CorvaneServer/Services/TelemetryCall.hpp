#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Services/DetectionFeed.hpp"
#include "CorvaneServer/Services/TelemetryFilter.hpp"
#include "CorvaneServer/Services/TelemetryMerge.hpp"
#include "CorvaneServer/Services/TelemetryOutput.hpp"
#include "corvane/v1/telemetry.pb.h"

namespace corvane::server {

class TelemetrySession;

// One Telemetry.Subscribe call: set up when constructed, written by run() on the handler thread,
// and ended when destroyed. The call counts as one open stream of its client from the end of the
// scope check until destruction.
class TelemetryCall {
public:
    // Hands one numbered message to the client, waiting until it is accepted; false when it failed.
    using Write = std::function<bool(const corvane::v1::TelemetryMsg&)>;
    using Cancelled = std::function<bool()>;

    // How long the writer waits for a message before it looks at the call again.
    static constexpr std::chrono::milliseconds writerWait{200};

    // Throws the scope's CAPTURE_NOT_FOUND or CHANNEL_NOT_FOUND before anything else happens, and
    // INTERNAL with nothing left open when the merge thread cannot start (startMerge starts it; a plain
    // std::jthread when empty). detections may be null. session must outlive the call.
    TelemetryCall(TelemetrySession& session, std::shared_ptr<DetectionFeed> detections,
                  const corvane::v1::TelemetrySubscription& request, ClientContext client,
                  const engine::JThreadStart& startMerge = {});
    // Ends the merge and every drain, then closes the client's stream.
    ~TelemetryCall();
    TelemetryCall(const TelemetryCall&) = delete;
    TelemetryCall& operator=(const TelemetryCall&) = delete;

    // The writer: returns when the output ended (the daemon stopped) or the call was cancelled;
    // throws CANCELLED "the telemetry stream could not be written" when a write fails.
    void run(const Write& write, const Cancelled& cancelled);

    TelemetryOutput& output() noexcept { return output_; }
    TelemetryMerge& merge() noexcept { return merge_; }

private:
    // The client's open stream, from its construction to its destruction.
    class OpenStream {
    public:
        OpenStream(TelemetrySession& session, ClientContext client);
        ~OpenStream();
        OpenStream(const OpenStream&) = delete;
        OpenStream& operator=(const OpenStream&) = delete;

    private:
        TelemetrySession& session_;
        const ClientContext client_;
    };

    TelemetryFilter filter_; // first: a refused scope fails before the stream opens
    OpenStream open_;
    TelemetryOutput output_;
    TelemetryMerge merge_; // last: stopped before the output it writes into goes
};

} // namespace corvane::server
