// The app's daemon link: identity, errors, the connection and its streams, the state mirror and its
// loop, the write coalescer, held objects, the service-manager and CLI-link decisions. Uses no other room.
#pragma once

#include "CorvaneClient/Link/ClientIdentity.hpp"
#include "CorvaneClient/Link/ClientStream.hpp"
#include "CorvaneClient/Link/FftRow.hpp"
#include "common/ThreadStart.hpp"

#include <corvane/v1/ai.grpc.pb.h>
#include <corvane/v1/bulk.grpc.pb.h>
#include <corvane/v1/control.grpc.pb.h>
#include <corvane/v1/decode.grpc.pb.h>
#include <corvane/v1/jobs.grpc.pb.h>
#include <corvane/v1/telemetry.grpc.pb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace corvane::link {
class OpenCalls;
} // namespace corvane::link

namespace corvane::app {

// The app's one link to the daemon: a channel on its Unix socket whose every call carries the
// app's identity, and the stubs of the nine services over it.
class DaemonConnection : public std::enable_shared_from_this<DaemonConnection> {
public:
    // A daemon that never answers must not hold a snapshot for ever.
    static constexpr std::chrono::seconds unaryDeadline{10};
    // For calls that make, start or end something: a slow radio or a loaded daemon can take longer
    // than any fixed bound to answer, and the daemon goes on; a stop request or close() still ends it.
    static constexpr std::chrono::milliseconds noDeadline = std::chrono::milliseconds::max();
    // How long a snapshot waits for a reconnect it started to leave the last failure behind.
    static constexpr std::chrono::milliseconds reconnectLook{250};

    // No path: SocketPath::defaultPath(). Fails (INVALID_ARGUMENT) on a path a Unix socket cannot
    // hold; it does not contact the daemon.
    static std::shared_ptr<DaemonConnection> open(std::optional<std::string> socketPath,
                                                  ClientIdentity identity);

    DaemonConnection(const DaemonConnection&) = delete;
    DaemonConnection& operator=(const DaemonConnection&) = delete;
    // Ends every call still open, as close() does.
    ~DaemonConnection();

    const std::string& socketPath() const { return socketPath_; }
    const ClientIdentity& identity() const { return identity_; }

    corvane::v1::Control::Stub& control() const { return *control_; }
    corvane::v1::Telemetry::Stub& telemetry() const { return *telemetry_; }
    corvane::v1::Bulk::Stub& bulk() const { return *bulk_; }
    corvane::v1::Jobs::Stub& jobs() const { return *jobs_; }
    corvane::v1::Resources::Stub& resources() const { return *resources_; }
    corvane::v1::Decoders::Stub& decoders() const { return *decoders_; }
    corvane::v1::Credentials::Stub& credentials() const { return *credentials_; }
    corvane::v1::Usage::Stub& usage() const { return *usage_; }
    corvane::v1::Assistant::Stub& assistant() const { return *assistant_; }

    // Cancels every open call; later calls fail with CANCELED.
    void close();

    // One unary call with the deadline (the unary deadline unless given; none for noDeadline),
    // ended early by a stop request or close(). Throws CorvaneError.
    template <class Stub, class Request, class Response>
    Response call(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                  const Request& request, std::stop_token stop = {},
                  std::chrono::milliseconds deadline = unaryDeadline) const {
        Response response;
        unary([&](grpc::ClientContext& context) { return (stub.*method)(&context, request, &response); },
              stop, deadline);
        return response;
    }

    // GetState with its lists sorted; a stop request cancels the call. Throws CorvaneError.
    corvane::v1::GetStateResponse state(std::stop_token stop = {}) const;
    // WatchEvents: the whole daemon unless a capture is given; since_seq absent unless given.
    std::unique_ptr<ClientStream<corvane::v1::Event>> events(std::optional<std::uint64_t> sinceSeq,
                                                             std::optional<std::string> capture) const;
    // Telemetry.Subscribe keeping the newest `buffer` messages.
    std::unique_ptr<ClientStream<corvane::v1::TelemetryMsg>>
    telemetry(const corvane::v1::TelemetrySubscription& subscription, std::size_t buffer) const;
    // Assistant.WatchConversation keeping the newest conversationBuffer copies: each is the whole
    // conversation, so an older one waiting behind a newer is worth nothing.
    static constexpr std::size_t conversationBuffer = 8;
    std::unique_ptr<ClientStream<corvane::v1::Conversation>> conversation(const std::string& conversationId,
                                                                          std::uint64_t sinceSeq) const;

    // A bulk stream the daemon opened for us, with its frames and the connection that opened it.
    // The caller owns the daemon-side stream: unsubscribe() when done.
    struct BulkSubscription {
        corvane::v1::StreamDescriptor descriptor;
        std::unique_ptr<ClientStream<corvane::v1::Frame>> frames;
        // Weak, so that no stream or its end keeps the connection open.
        std::weak_ptr<const DaemonConnection> connection;

        // Bulk.Unsubscribe of the descriptor's stream on the connection, as unsubscribe(streamId)
        // sends it; nothing once the connection is gone.
        void unsubscribe() const;
    };
    // An FFT stream decoded into rows; the daemon-side stream is released when the rows end,
    // however they end (the daemon closed it, the call failed, or the reader dropped it).
    struct FftFeed {
        corvane::v1::StreamDescriptor descriptor;
        std::unique_ptr<ClientStream<FFTRow>> rows;
    };

    // Bulk.Subscribe, then Bulk.Stream into the newest `buffer` frames. Throws. The daemon answers
    // once the stream's source is set up, which a loaded daemon can take longer than any fixed
    // bound: no deadline, but a stop request or close() ends the call. When the frames' pump cannot
    // start, the stream the daemon opened is unsubscribed on the caller's thread and this throws.
    BulkSubscription subscribe(const corvane::v1::SubscribeRequest& request, std::size_t buffer,
                               std::stop_token stop = {}) const;
    // Bulk.Unsubscribe with a 2 s deadline on a thread of its own, or on the caller's when none can
    // start; the answer is not looked at.
    void unsubscribe(const std::string& streamId) const;
    // A capture's spectrum; rows decode by the format the descriptor answers. Throws; the stop
    // ends the subscribing call as in subscribe(). When the rows' decoder cannot start, the stream
    // the daemon opened is unsubscribed on the caller's thread and this throws.
    FftFeed fft(const std::string& captureId, std::uint32_t bins, double rowsPerSecond,
                corvane::v1::FftBinFormat format, corvane::v1::FftAccumulation accumulation,
                corvane::v1::DeliveryPolicy policy, std::size_t buffer, std::stop_token stop = {}) const;
    // The spectrum of a channel's audio at the given tap. Throws.
    FftFeed fft(const std::string& channelId, corvane::v1::AudioTap tap, std::uint32_t bins,
                double rowsPerSecond, corvane::v1::FftBinFormat format, corvane::v1::DeliveryPolicy policy,
                std::size_t buffer, std::stop_token stop = {}) const;

    // Only open() makes one.
    DaemonConnection(std::string socketPath, ClientIdentity identity);

    // How the bulk frame pumps, the FFT rows' decoders and the Unsubscribe sends start their
    // threads; empty (as made), plain threads. Set before any stream opens: tests put in one that
    // fails.
    void startThreadsWith(JThreadStart start) { threadStart_ = std::move(start); }

private:
    // Cuts gRPC's own reconnect wait short (see unary()).
    void reachNow() const;
    void unary(const std::function<grpc::Status(grpc::ClientContext&)>& call, std::stop_token stop,
               std::chrono::milliseconds deadline) const;
    FftFeed openFft(const corvane::v1::SubscribeRequest& request, std::size_t buffer,
                    std::stop_token stop) const;

    std::string socketPath_;
    ClientIdentity identity_;
    std::shared_ptr<link::OpenCalls> calls_;
    std::shared_ptr<grpc::Channel> channel_;
    std::shared_ptr<corvane::v1::Control::Stub> control_;
    std::shared_ptr<corvane::v1::Telemetry::Stub> telemetry_;
    std::shared_ptr<corvane::v1::Bulk::Stub> bulk_;
    std::shared_ptr<corvane::v1::Jobs::Stub> jobs_;
    std::shared_ptr<corvane::v1::Resources::Stub> resources_;
    std::shared_ptr<corvane::v1::Decoders::Stub> decoders_;
    std::shared_ptr<corvane::v1::Credentials::Stub> credentials_;
    std::shared_ptr<corvane::v1::Usage::Stub> usage_;
    std::shared_ptr<corvane::v1::Assistant::Stub> assistant_;
    JThreadStart threadStart_;
};

} // namespace corvane::app
