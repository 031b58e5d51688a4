// The session calls of corvane.v1.Control: devices, state, captures, channels and sinks.

#include <cmath>
#include <string>
#include <utility>

#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "CorvaneServer/Services/ControlService.hpp"
#include "CorvaneServer/Services/HandlerWrapper.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;
using engine::EngineError;

namespace {

// A text that does not parse as the expected kind names nothing: the call fails as for an unknown
// identifier, with the text as given as target.
template <typename ID, typename Refusal> ID parsedID(const std::string& text, Refusal refusal) {
    auto id = ID::fromString(text);
    if (!id)
        throw refusal(text);
    return *id;
}

engine::CaptureID parsedCaptureID(const std::string& text) {
    return parsedID<engine::CaptureID>(text, EngineError::captureNotFound);
}

engine::ChannelID parsedChannelID(const std::string& text) {
    return parsedID<engine::ChannelID>(text, EngineError::channelNotFound);
}

// Unspecified means NFM; a number the schema does not name is refused.
engine::DemodMode requestedMode(v1::DemodMode mode, const engine::CaptureID& captureID) {
    if (mode == v1::DEMOD_MODE_UNSPECIFIED)
        return engine::DemodMode::nfm;
    if (auto known = ProtoMapping::demodMode(mode))
        return *known;
    throw EngineError::modeUnsupported("UNRECOGNIZED(" + std::to_string(static_cast<int>(mode)) + ")",
                                       captureID.string());
}

} // namespace

ControlService::ControlService(std::shared_ptr<SessionStore> store) : store_(std::move(store)) {}

EventScopeFilter ControlService::resolvedScope(const v1::EventScope& scope) const {
    EventScopeFilter filter(scope);
    if (const auto& captureID = filter.captureID(); captureID && !store_->captureEngine(*captureID))
        throw EngineError::captureNotFound(captureID->string());
    return filter;
}

grpc::Status ControlService::ListDevices(grpc::ServerContext* context, const v1::ListDevicesRequest*,
                                         v1::ListDevicesResponse* response) {
    return runUnary(*store_, context, [&](const ClientContext&) {
        for (const engine::DeviceDescriptor& device : store_->listDevices())
            *response->add_devices() = ProtoMapping::descriptor(device);
    });
}

grpc::Status ControlService::GetState(grpc::ServerContext* context, const v1::GetStateRequest* request,
                                      v1::GetStateResponse* response) {
    return runUnary(*store_, context, [&](const ClientContext&) {
        const EventScopeFilter scope =
            request->has_scope() ? resolvedScope(request->scope()) : EventScopeFilter();
        *response = store_->snapshot(scope);
    });
}

grpc::Status ControlService::CreateCapture(grpc::ServerContext* context,
                                           const v1::CreateCaptureRequest* request, v1::Capture* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        const auto deviceID = parsedID<engine::DeviceID>(request->device_id(), EngineError::deviceNotFound);
        *response =
            store_->createCapture(deviceID, request->center_hz(), request->sample_rate(), client).capture;
    });
}

grpc::Status ControlService::DestroyCapture(grpc::ServerContext* context,
                                            const v1::DestroyCaptureRequest* request, v1::Empty*) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        store_->destroyCaptureChecked(parsedCaptureID(request->capture_id()), client);
    });
}

// Steps 9 to 13 (add to the engine, record, touch, the two events) are the store's createChannel,
// which re-checks the capture after the engine's add and takes the channel out again when the capture
// went or began closing meanwhile, so no half-registered channel stays behind.
grpc::Status ControlService::CreateChannel(grpc::ServerContext* context,
                                           const v1::CreateChannelRequest* request, v1::Channel* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        const engine::CaptureID captureID = parsedCaptureID(request->capture_id());
        const auto capture = store_->captureEngine(captureID);
        if (!capture)
            throw EngineError::captureNotFound(captureID.string());
        // Before the request's own checks: while the scan runs no channel fits, and the remedy is to wait.
        // The store checks again, for a sweep that begins meanwhile.
        if (store_->isSwept(captureID))
            throw EngineError::deviceSweeping(captureID.string());

        const engine::DemodMode mode = requestedMode(request->mode(), captureID);
        const std::uint32_t bandwidthHz =
            request->bandwidth_hz() != 0 ? request->bandwidth_hz() : engine::defaultBandwidthHz(mode);

        // In double precision, equality fits: 1,017,750 Hz with 12,500 Hz fits 2,048,000 samples.
        const double sampleRate = static_cast<double>(capture->snapshot().sampleRate);
        const double reach = std::abs(static_cast<double>(request->offset_hz())) + bandwidthHz / 2.0;
        if (!(reach <= sampleRate / 2.0))
            throw EngineError::offsetOutOfCapture(request->offset_hz(), captureID.string());

        engine::ChannelConfig config;
        config.offsetHz = request->offset_hz();
        config.bandwidthHz = bandwidthHz;
        config.mode = mode;
        config.agc = engine::GainMode::automatic;
        config.persistent = request->persistent();
        if (request->required_hz() != 0)
            config.requiredHz = request->required_hz();
        config.subAudibleDetect = mode == engine::DemodMode::nfm;
        *response = store_->createChannel(captureID, config, client);
    });
}

grpc::Status ControlService::DestroyChannel(grpc::ServerContext* context,
                                            const v1::DestroyChannelRequest* request, v1::Empty*) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        const engine::ChannelID id = parsedChannelID(request->channel_id());
        if (!store_->channelEngine(id))
            throw EngineError::channelNotFound(id.string());
        store_->destroyChannel(id, client, false);
    });
}

grpc::Status ControlService::AttachSink(grpc::ServerContext* context, const v1::AttachSinkRequest* request,
                                        v1::Sink* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        *response = store_->attachSink(parsedChannelID(request->channel_id()), request->sink(), client);
    });
}

grpc::Status ControlService::DetachSink(grpc::ServerContext* context, const v1::DetachSinkRequest* request,
                                        v1::Empty*) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        const auto id = parsedID<engine::SinkID>(request->sink_id(), EngineError::sinkNotFound);
        if (!store_->hasSink(id))
            throw EngineError::sinkNotFound(id.string());
        store_->detachSink(id, client);
    });
}

} // namespace corvane::server
