#pragma once

// The Control service in process: a session over a registry without hardware, served on a Unix socket
// in the fixture's temporary directory, and a stub that calls it as a named client. Header-only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Mapping/RPCError.hpp"
#include "CorvaneServer/ServerHost.hpp"
#include "CorvaneServer/Services/ControlService.hpp"
#include "CorvaneServer/Session/tests/SessionTestSupport.hpp"
#include "corvane/v1/common.pb.h"
#include "corvane/v1/control.grpc.pb.h"

namespace corvane::server::testing {

inline constexpr std::chrono::seconds callTimeout{30};

// A call's context naming `who` in the three client keys (nothing when `who` is none).
inline std::unique_ptr<grpc::ClientContext> callAs(const std::optional<ClientContext>& who) {
    auto context = std::make_unique<grpc::ClientContext>();
    context->set_deadline(std::chrono::system_clock::now() + callTimeout);
    if (who) {
        context->AddMetadata(std::string(clientIDKey), who->id);
        context->AddMetadata(std::string(clientKindKey), who->kind);
        context->AddMetadata(std::string(clientLabelKey), who->label);
    }
    return context;
}

// How a call ended, as a client reads it: status, details and the trailer's ErrorDetail.
struct CallOutcome {
    grpc::StatusCode code = grpc::StatusCode::OK;
    std::string details;
    std::optional<corvane::v1::ErrorDetail> detail;
};

inline CallOutcome outcome(const grpc::Status& status, const grpc::ClientContext& context) {
    CallOutcome result{status.error_code(), status.error_message(), std::nullopt};
    const auto& trailers = context.GetServerTrailingMetadata();
    if (auto found = trailers.find(std::string(errorTrailerKey)); found != trailers.end()) {
        corvane::v1::ErrorDetail detail;
        if (detail.ParseFromString(std::string(found->second.data(), found->second.size())))
            result.detail = detail;
    }
    return result;
}

// The session, the service on "<dir>/s.sock" and a stub. The server goes first at the end, then the
// session (SessionFixture).
struct ControlFixture : SessionFixture {
    ControlFixture() : service(store), host(dir / "s.sock") {
        host.addService(service);
        host.start();
        channel = grpc::CreateChannel("unix:" + host.socketPath(), grpc::InsecureChannelCredentials());
        stub = corvane::v1::Control::NewStub(channel);
    }
    ~ControlFixture() { host.shutdown(std::chrono::milliseconds(0)); }

    // A capture at the fixture's rate on a new file radio; answers its identifier.
    engine::CaptureID fileCapture(const std::string& name, const ClientContext& by) {
        const auto device = attachFileRadio(name);
        return store->createCapture(device.id, center, rate, by).id;
    }

    ControlService service;
    ServerHost host;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<corvane::v1::Control::Stub> stub;
};

} // namespace corvane::server::testing
