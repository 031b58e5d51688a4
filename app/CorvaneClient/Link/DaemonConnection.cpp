/*
 * Carries the app's calls to the daemon over one gRPC channel on a Unix socket, with the service
 * stubs sharing that channel. A unary call goes from call() to unary(), which shortens the
 * reconnect wait, registers its context in calls_, runs the call and turns a failed status into a
 * CorvaneError. The streaming methods build a request and hand pump() a reading function along
 * with the same calls_. That shared registry is what lets close() and the destructor cancel work
 * in progress.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"

#include "CorvaneClient/Link/IdentityInterceptor.hpp"
#include "CorvaneClient/Link/Pump.hpp"
#include "CorvaneClient/Link/SnapshotOrder.hpp"
#include "CorvaneClient/Link/SocketPath.hpp"
#include "common/Paths.hpp"
#include "pkg/corvane/link/ChannelArguments.hpp"
#include "pkg/corvane/link/OpenCalls.hpp"

#include <grpcpp/channel.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

namespace corvane::app {

namespace v1 = corvane::v1;

std::shared_ptr<DaemonConnection> DaemonConnection::open(std::optional<std::string> socketPath,
                                                         ClientIdentity identity) {
    std::string path = socketPath ? *socketPath : SocketPath::defaultPath();
    // A given empty string is not replaced by the default path; it goes through this check like
    // other paths.
    if (auto problem = common::SocketPathProblem(path)) {
        throw CorvaneError("INVALID_ARGUMENT", *problem, path, grpc::StatusCode::INVALID_ARGUMENT);
    }
    // The object must be owned by a shared_ptr: subscribe() takes weak_from_this(), which would be
    // empty otherwise, and the subscription's unsubscribe() would then do nothing.
    return std::make_shared<DaemonConnection>(std::move(path), std::move(identity));
}

DaemonConnection::DaemonConnection(std::string socketPath, ClientIdentity identity)
    : socketPath_(std::move(socketPath)), identity_(std::move(identity)),
      calls_(std::make_shared<link::OpenCalls>()) {
    std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>> factories;
    // The interceptor belongs to the channel, so the stubs made from it need no identity code of
    // their own.
    factories.push_back(std::make_unique<IdentityInterceptorFactory>(identity_));
    channel_ = grpc::experimental::CreateCustomChannelWithInterceptors(
        "unix:" + socketPath_, grpc::InsecureChannelCredentials(), link::clientChannelArguments(),
        std::move(factories));
    if (!channel_) {
        throw CorvaneError(CorvaneError::unknown, "cannot create a connection to " + socketPath_,
                           socketPath_);
    }
    // NewStub returns a unique_ptr, kept here as a shared_ptr so that streams and Unsubscribe
    // threads can hold a stub beyond this object's life.
    control_ = v1::Control::NewStub(channel_);
    telemetry_ = v1::Telemetry::NewStub(channel_);
    bulk_ = v1::Bulk::NewStub(channel_);
    jobs_ = v1::Jobs::NewStub(channel_);
    resources_ = v1::Resources::NewStub(channel_);
    decoders_ = v1::Decoders::NewStub(channel_);
    credentials_ = v1::Credentials::NewStub(channel_);
    usage_ = v1::Usage::NewStub(channel_);
    assistant_ = v1::Assistant::NewStub(channel_);
}

DaemonConnection::~DaemonConnection() {
    // This cancels but does not wait: a detached Unsubscribe thread may still be finishing, and
    // works on its own references to the stub and calls_.
    close();
}

void DaemonConnection::close() {
    calls_->cancelAll();
}

v1::GetStateResponse DaemonConnection::state(std::stop_token stop) const {
    v1::GetStateResponse response = call(*control_, &v1::Control::Stub::GetState, v1::GetStateRequest(), stop);
    sortSnapshot(response);
    return response;
}

void DaemonConnection::unary(const std::function<grpc::Status(grpc::ClientContext&)>& call,
                             std::stop_token stop, std::chrono::milliseconds deadline) const {
    // This runs before the deadline is computed and before the stop callback exists. Its wait of
    // up to 250 ms therefore comes on top of the deadline, and a stop request does not shorten it.
    reachNow();
    grpc::ClientContext context;
    // noDeadline is the largest millisecond count, and adding it to the current time would
    // overflow the clock's range, so the deadline is left unset.
    if (deadline != noDeadline) {
        context.set_deadline(std::chrono::system_clock::now() + deadline);
    }
    if (!calls_->add(&context)) {
        throw CorvaneError(CorvaneError::canceled, "the connection to the daemon is closed", {},
                           grpc::StatusCode::CANCELLED);
    }
    // Declared after context, so it is destroyed first, and its destructor waits for a callback
    // running on another thread; TryCancel thus never touches a dead context. If stop was already
    // requested, the callback runs right here and gRPC cancels the call as it starts.
    std::stop_callback onStop(stop, [&context] { context.TryCancel(); });
    const grpc::Status status = call(context);
    // calls_ was given the address of a local, which must be taken out before this function ends.
    calls_->remove(&context);
    if (!status.ok()) {
        // Trailing metadata can be read only once the call has finished, and its string_refs point
        // into context, so the error is built while context still lives.
        throw CorvaneError::fromCall(status, context.GetServerTrailingMetadata());
    }
}

void DaemonConnection::reachNow() const {
    // After failed connects gRPC waits up to its longest back-off before it tries the socket again,
    // and fails every call at once meanwhile: a daemon that has come back would stay unreached for
    // that long. A unary call is a deliberate attempt, so the wait is cut short and the call sees
    // the fresh connect rather than the old failure.
    grpc::experimental::ChannelResetConnectionBackoff(channel_.get());
    // GetState(false) asks without starting a connect. Only a channel still in failure is waited
    // for, and the wait's result is ignored: after a timeout the call goes ahead and reports its
    // own error.
    if (channel_->GetState(false) == GRPC_CHANNEL_TRANSIENT_FAILURE) {
        channel_->WaitForStateChange(GRPC_CHANNEL_TRANSIENT_FAILURE,
                                     std::chrono::system_clock::now() + reconnectLook);
    }
}

namespace {

// One server-streaming call read to its end into the sink.
template <class Request, class Message, class Start>
auto readAll(std::shared_ptr<void> keep, Request request, Start start) {
    // The returned function owns the request and, through keep, the stub, so both last as long as
    // the function itself.
    return [keep = std::move(keep), request = std::move(request), start](grpc::ClientContext& context,
                                                                         auto&& sink) {
        auto reader = start(context, request);
        Message message;
        while (reader->Read(&message)) {
            sink(std::move(message));
            // A moved-from message is valid but its contents are unspecified; Clear() makes it
            // empty before it is reused.
            message.Clear();
        }
        // Read() returns false both at a normal end and on failure; Finish() gives the status that
        // tells them apart.
        return reader->Finish();
    };
}

} // namespace

std::unique_ptr<ClientStream<v1::Event>> DaemonConnection::events(std::optional<std::uint64_t> sinceSeq,
                                                                  std::optional<std::string> capture) const {
    v1::EventScope scope;
    if (capture) {
        scope.set_capture_id(*capture);
    } else {
        scope.set_daemon(true);
    }
    // The test is for presence, not value, so a given 0 is still set.
    if (sinceSeq) {
        scope.set_since_seq(*sinceSeq);
    }
    // The lambda captures this copy instead of the connection itself, so an open stream does not
    // keep the connection alive.
    auto stub = control_;
    return pump<v1::Event>(calls_, 0, "app.pump.evt",
                           readAll<v1::EventScope, v1::Event>(
                               stub, scope, [stub](grpc::ClientContext& c, const v1::EventScope& r) {
                                   return stub->WatchEvents(&c, r);
                               }));
}

std::unique_ptr<ClientStream<v1::TelemetryMsg>>
DaemonConnection::telemetry(const v1::TelemetrySubscription& subscription, std::size_t buffer) const {
    auto stub = telemetry_;
    // A buffer of 0 is raised to 1, as in subscribe(), so the 0 that events() passes to pump() is
    // not reached from here.
    return pump<v1::TelemetryMsg>(
        calls_, buffer == 0 ? 1 : buffer, "app.pump.tel",
        readAll<v1::TelemetrySubscription, v1::TelemetryMsg>(
            stub, subscription, [stub](grpc::ClientContext& c, const v1::TelemetrySubscription& r) {
                return stub->Subscribe(&c, r);
            }));
}

std::unique_ptr<ClientStream<v1::Conversation>>
DaemonConnection::conversation(const std::string& conversationId, std::uint64_t sinceSeq) const {
    v1::WatchConversationRequest request;
    request.set_conversation_id(conversationId);
    // Set on every call, 0 included, whereas events() leaves the field out when it is given no
    // number.
    request.set_since_seq(sinceSeq);
    auto stub = assistant_;
    return pump<v1::Conversation>(
        calls_, conversationBuffer, "app.pump.conv",
        readAll<v1::WatchConversationRequest, v1::Conversation>(
            stub, request, [stub](grpc::ClientContext& c, const v1::WatchConversationRequest& r) {
                return stub->WatchConversation(&c, r);
            }));
}

} // namespace corvane::app
