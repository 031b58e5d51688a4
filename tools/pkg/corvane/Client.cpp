/*
 * Opens a client on the daemon's Unix socket and ends its calls. Dial() settles the path and the
 * identity, creates one channel and builds every service stub on it. Close() and the destructor
 * both cancel what calls_ tracks, and refusal() gives the reason why a call should not start.
 */
#include "pkg/corvane/Client.hpp"

#include "common/Paths.hpp"
#include "pkg/corvane/base/Ulid.hpp"
#include "pkg/corvane/link/ChannelArguments.hpp"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <cerrno>

namespace corvane::tools {

namespace {

std::string programBaseName() {
    // glibc sets this from argv[0], which may hold a path; the part after the last slash becomes
    // the default label.
    const std::string arg0 = program_invocation_name != nullptr ? program_invocation_name : "";
    const auto slash = arg0.rfind('/');
    return slash == std::string::npos ? arg0 : arg0.substr(slash + 1);
}

Error invalidArgument(const std::string& message) {
    return Error::daemon(DaemonError{"INVALID_ARGUMENT", message, "",
                                     grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, message)});
}

} // namespace

DialOption WithKind(std::string kind) {
    // The option keeps its own copy of the text and assigns from it, so it can be applied more
    // than once.
    return [kind = std::move(kind)](ClientIdentity& id) { id.kind = kind; };
}

DialOption WithLabel(std::string label) {
    return [label = std::move(label)](ClientIdentity& id) { id.label = label; };
}

Result<std::shared_ptr<Client>> Dial(const Context&, const std::string& socketPath,
                                     std::initializer_list<DialOption> options) {
    std::shared_ptr<Client> c(new Client());
    c->path_ = socketPath.empty() ? common::DefaultSocketPath() : socketPath;
    if (auto problem = common::SocketPathProblem(c->path_)) {
        return invalidArgument(*problem);
    }
    c->identity_ = ClientIdentity{ProcessClientID(), "cli", programBaseName()};
    // Applied after the defaults, so an option overrides them, and of two that set the same field
    // the later one wins.
    for (const auto& option : options) {
        option(c->identity_);
    }

    const grpc::ChannelArguments args = link::clientChannelArguments();
    // gRPC connects lazily: a daemon that is not running does not fail here but at the first call.
    c->channel_ = grpc::CreateCustomChannel("unix:" + c->path_, grpc::InsecureChannelCredentials(), args);
    if (!c->channel_) {
        return FromError(Error::text("cannot create a connection to " + c->path_));
    }
    c->control_ = v1::Control::NewStub(c->channel_);
    c->telemetry_ = v1::Telemetry::NewStub(c->channel_);
    c->bulk_ = v1::Bulk::NewStub(c->channel_);
    c->jobs_ = v1::Jobs::NewStub(c->channel_);
    c->resources_ = v1::Resources::NewStub(c->channel_);
    c->decoders_ = v1::Decoders::NewStub(c->channel_);
    c->credentials_ = v1::Credentials::NewStub(c->channel_);
    c->usage_ = v1::Usage::NewStub(c->channel_);
    c->assistant_ = v1::Assistant::NewStub(c->channel_);
    return c;
}

Client::~Client() {
    calls_->cancelAll();
}

Status Client::Close() {
    // The channel and the stubs stay in place until the client is destroyed.
    calls_->cancelAll();
    return {};
}

MaybeError Client::refusal(const Context& ctx) const {
    // Tested before the context, so a closed client reports CANCELED even when the deadline has
    // passed as well.
    if (calls_->closed()) {
        const std::string msg = "the connection to the daemon is closed";
        return Error::daemon(
            DaemonError{"CANCELED", msg, "", grpc::Status(grpc::StatusCode::CANCELLED, msg)});
    }
    if (MaybeError e = ctx.err()) {
        return FromError(*e);
    }
    return std::nullopt;
}

} // namespace corvane::tools
