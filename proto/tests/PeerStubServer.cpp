/*
 * Answers a few gRPC calls from constants and the request itself, so a client can compare what it
 * receives with known values. Each handler first reads the caller's identity from the call
 * metadata and fails with INVALID_ARGUMENT when a part is missing. Failures pass through one
 * helper, which puts the same code into the status text and a serialized trailer. The handlers
 * keep no state between calls, so calls running at once on gRPC's threads share nothing. The
 * server object owns the services and must keep them until shutdown is over.
 */
#include "PeerStubServer.hpp"

#include "corvane/v1/ai.grpc.pb.h"
#include "corvane/v1/control.grpc.pb.h"
#include "corvane/v1/telemetry.grpc.pb.h"
#include "wire/MessageSize.hpp"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/server_context.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace corvane::prototest {

namespace {

namespace v1 = corvane::v1;

// nullopt means that the key is absent; a key sent with an empty value gives an empty string.
std::optional<std::string> metadataValue(const grpc::ServerContext& context, const std::string& key) {
    const auto& metadata = context.client_metadata();
    const auto found = metadata.find(key);
    if (found == metadata.end()) {
        return std::nullopt;
    }
    // The value is a view into the context's metadata and need not end in a zero byte, so it is
    // copied with its explicit size.
    return std::string(found->second.data(), found->second.size());
}

// The caller's identity from its metadata; nullopt when a key is missing.
std::optional<v1::ClientInfo> callerIdentity(const grpc::ServerContext& context) {
    auto id = metadataValue(context, "corvane-client-id");
    auto kind = metadataValue(context, "corvane-client-kind");
    auto label = metadataValue(context, "corvane-client-label");
    // Only presence counts here: an empty label still makes a complete identity.
    if (!id || !kind || !label) {
        return std::nullopt;
    }
    v1::ClientInfo info;
    info.set_client_id(*id);
    info.set_kind(*kind);
    info.set_label(*label);
    return info;
}

// Fails the call the way the daemon does: "CODE: message" and the ErrorDetail trailer.
grpc::Status fail(grpc::ServerContext* context, grpc::StatusCode status, const std::string& code,
                  const std::string& message, const std::string& target) {
    v1::ErrorDetail detail;
    detail.set_code(code);
    detail.set_message(message);
    detail.set_target(target);
    // The "-bin" suffix makes gRPC carry the value as binary; serialized protobuf bytes are not
    // legal in an ordinary metadata value. The trailer has to be added before the handler returns,
    // since the status then ends the call.
    context->AddTrailingMetadata("corvane-error-bin", detail.SerializeAsString());
    return grpc::Status(status, code + ": " + message);
}

grpc::Status missingIdentity(grpc::ServerContext* context) {
    return fail(context, grpc::StatusCode::INVALID_ARGUMENT, "INVALID_ARGUMENT",
                "the call carries no complete corvane-client-* identity", "");
}

// Control calls that are not overridden here keep the generated base class's UNIMPLEMENTED answer.
class StubControl final : public v1::Control::Service {
public:
    grpc::Status GetState(grpc::ServerContext* context, const v1::GetStateRequest* request,
                          v1::GetStateResponse* response) override {
        const auto caller = callerIdentity(*context);
        if (!caller) {
            return missingIdentity(context);
        }
        // The pointers from the add_ and mutable_ calls belong to the response and must not be
        // deleted.
        auto* device = response->add_devices();
        device->set_device_id("dev_01HZY6W0000000000000000000");
        device->set_driver("file");
        device->set_state(v1::IN_USE);
        device->set_native_format(v1::CF32);
        (*device->mutable_features())["loop"].set_flag(true);
        auto* capture = response->add_captures();
        capture->set_capture_id("cap_01HZY6W0000000000000000000");
        capture->set_device_id(device->device_id());
        capture->set_center_hz(162550000);
        capture->set_sample_rate(2400000);
        capture->set_state(v1::CAPTURE_ACTIVE);
        // The anchor repeats the capture's id and rate by reading them back, so the two cannot
        // drift apart when a constant changes.
        capture->mutable_anchor()->set_capture_id(capture->capture_id());
        capture->mutable_anchor()->set_sample_rate(capture->sample_rate());
        *capture->mutable_created_by() = *caller;
        response->set_event_seq(7);
        response->mutable_daemon()->set_version("0.1.0");
        // The scope is a oneof, and only which member is set matters: the id is not compared, so
        // any capture id asks for the large text. At 5,767,168 bytes it exceeds gRPC's default
        // receive limit, so the client must have raised its own.
        if (request->scope().scope_case() == v1::EventScope::kCaptureId) {
            auto* conversation = response->add_conversations();
            conversation->set_conversation_id("conv_01HZY6W0000000000000000000");
            auto* turn = conversation->add_turns();
            turn->set_turn_id("t1");
            turn->set_role(v1::ROLE_ASSISTANT);
            turn->set_text(std::string(kLargeTextBytes, 'x'));
        }
        return grpc::Status::OK;
    }

    grpc::Status DestroyCapture(grpc::ServerContext* context, const v1::DestroyCaptureRequest* request,
                                v1::Empty*) override {
        if (!callerIdentity(*context)) {
            return missingIdentity(context);
        }
        // The caller's id goes back as the error target, so a client can check that the trailer
        // describes its own request.
        return fail(context, grpc::StatusCode::NOT_FOUND, "CAPTURE_NOT_FOUND", "no such capture",
                    request->capture_id());
    }

    grpc::Status WriteParams(grpc::ServerContext* context, grpc::ServerReader<v1::ParamWrite>* reader,
                             v1::WriteSummary* summary) override {
        if (!callerIdentity(*context)) {
            return missingIdentity(context);
        }
        v1::ParamWrite write;
        uint64_t received = 0;
        // Read blocks for the next message and returns false when the client has finished writing
        // or the call has broken off. A stream without writes therefore answers 0.
        while (reader->Read(&write)) {
            ++received;
        }
        summary->set_writes_received(received);
        return grpc::Status::OK;
    }
};

class StubTelemetry final : public v1::Telemetry::Service {
public:
    grpc::Status Subscribe(grpc::ServerContext* context, const v1::TelemetrySubscription*,
                           grpc::ServerWriter<v1::TelemetryMsg>* writer) override {
        if (!callerIdentity(*context)) {
            return missingIdentity(context);
        }
        // The values follow from seq: message 1 has sample index 24000 and -41 dBFS, message 3 has
        // 72000 and -43.
        for (uint64_t seq = 1; seq <= 3; ++seq) {
            v1::TelemetryMsg msg;
            msg.set_seq(seq);
            msg.mutable_time()->set_capture_id("cap_01HZY6W0000000000000000000");
            msg.mutable_time()->set_sample_index(seq * 24000);
            auto* meter = msg.mutable_meter();
            meter->set_channel_id("chan_01HZY6W0000000000000000000");
            meter->set_power_dbfs(-40.0 - static_cast<double>(seq));
            // Write returns false once the stream is closed, and later writes would fail as well.
            if (!writer->Write(msg)) {
                break;
            }
        }
        return grpc::Status::OK;
    }
};

class StubAssistant final : public v1::Assistant::Service {
public:
    grpc::Status SendMessage(grpc::ServerContext* context, const v1::SendMessageRequest* request,
                             v1::Conversation* conversation) override {
        if (!callerIdentity(*context)) {
            return missingIdentity(context);
        }
        conversation->set_conversation_id(request->conversation_id());
        // The state says an answer is pending, but the only turn is the user's, already done; the
        // call adds no assistant turn.
        conversation->set_state(v1::CONVERSATION_THINKING);
        auto* turn = conversation->add_turns();
        turn->set_turn_id("t1");
        turn->set_role(v1::ROLE_USER);
        turn->set_text(request->text());
        turn->set_done(true);
        return grpc::Status::OK;
    }
};

} // namespace

PeerStubServer::PeerStubServer(const std::string& address)
    : control_(std::make_unique<StubControl>()), telemetry_(std::make_unique<StubTelemetry>()),
      assistant_(std::make_unique<StubAssistant>()) {
    grpc::ServerBuilder builder;
    // Must come before BuildAndStart, because a started server no longer takes settings from the
    // builder.
    wire::applyMessageSize(builder);
    builder.AddListeningPort(address, grpc::InsecureServerCredentials());
    // Registration stores plain pointers, so the services have to outlive the server.
    builder.RegisterService(control_.get());
    builder.RegisterService(telemetry_.get());
    builder.RegisterService(assistant_.get());
    server_ = builder.BuildAndStart();
    // BuildAndStart reports a failed bind with a null pointer, not an exception. Throwing here
    // means the destructor never runs, so it can use server_ without a null test.
    if (!server_) {
        throw std::runtime_error("cannot serve on " + address);
    }
}

PeerStubServer::~PeerStubServer() {
    // The client has gone by now; the deadline only bounds a call it left open.
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(5));
    // Returns when the server has shut down and its handlers are done. The members then go in
    // reverse order of declaration: server_ first, then the services it points to.
    server_->Wait();
}

} // namespace corvane::prototest
