// The virtual-radio calls of corvane.v1.Control: attaching IQ files and rtl_tcp servers, detaching them.

#include <cstdint>
#include <string>

#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "CorvaneServer/Services/ControlService.hpp"
#include "CorvaneServer/Services/HandlerWrapper.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;
using engine::EngineError;

namespace {

// Text that does not parse can name no device, so it is answered as a device that was not found,
// carrying the client's own text.
engine::DeviceID parsedDeviceID(const std::string& text) {
    auto id = engine::DeviceID::fromString(text);
    if (!id)
        throw EngineError::deviceNotFound(text);
    return *id;
}

// Shared by AttachDevice and AttachFileDevice, so a file gets the same check and the same answer
// through either call. Only an empty path is refused here; anything else about the file is left to
// the store.
v1::DeviceDescriptor attachedFile(SessionStore& store, const std::string& path, bool loop,
                                  const ClientContext& client) {
    // An unset protobuf string reads as empty, so this also catches a request without a path.
    if (path.empty())
        throw EngineError::invalidArgument("path is required");
    return ProtoMapping::descriptor(store.attachFileDevice(path, loop, client));
}

} // namespace

grpc::Status ControlService::AttachDevice(grpc::ServerContext* context,
                                          const v1::AttachDeviceRequest* request,
                                          v1::DeviceDescriptor* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        const v1::DeviceSource& source = request->source();
        // Each handled source returns from the lambda, so leaving the switch means that nothing
        // was attached.
        switch (source.source_case()) {
        case v1::DeviceSource::kFile:
            *response = attachedFile(*store_, source.file().path(), source.file().loop(), client);
            return;
        // The braces give `remote` its own scope; without them the jump to the next case label
        // would cross its initialization and not compile.
        case v1::DeviceSource::kRtlTcp: {
            const v1::RtlTcpSource& remote = source.rtl_tcp();
            if (remote.host().empty())
                throw EngineError::invalidArgument("host is required");
            // Must come before the cast to 16 bits, which would wrap silently: 70000 would become
            // port 4464, and 65536 would become 0. Both limits, 1 and 65535, pass.
            if (remote.port() < 1 || remote.port() > 65535)
                throw EngineError::invalidArgument("port " + std::to_string(remote.port()) +
                                                   " is outside 1...65535");
            *response = ProtoMapping::descriptor(
                store_->attachRemoteDevice(remote.host(), static_cast<std::uint16_t>(remote.port()), client));
            return;
        }
        case v1::DeviceSource::SOURCE_NOT_SET:
            break;
        }
        // Also reached by a source kind that has no case above.
        throw EngineError::invalidArgument("a source is required");
    });
}

grpc::Status ControlService::DetachDevice(grpc::ServerContext* context,
                                          const v1::DetachDeviceRequest* request, v1::Empty*) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        // The identifier is parsed before the store is called, so a malformed one changes nothing.
        // The last argument is the only difference from DetachFileDevice, which passes true.
        store_->detachDevice(parsedDeviceID(request->device_id()), client, false);
    });
}

grpc::Status ControlService::AttachFileDevice(grpc::ServerContext* context,
                                              const v1::AttachFileDeviceRequest* request,
                                              v1::DeviceDescriptor* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        *response = attachedFile(*store_, request->path(), request->loop(), client);
    });
}

grpc::Status ControlService::DetachFileDevice(grpc::ServerContext* context,
                                              const v1::DetachFileDeviceRequest* request, v1::Empty*) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        store_->detachDevice(parsedDeviceID(request->device_id()), client, true);
    });
}

} // namespace corvane::server
