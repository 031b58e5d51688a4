#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <grpcpp/server_context.h>
#include <grpcpp/support/status.h>
#include <grpcpp/support/sync_stream.h>

#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Session/EventScopeFilter.hpp"
#include "corvane/v1/control.grpc.pb.h"

namespace corvane::server {

class RecordingStore;
class SessionStore;

// corvane.v1.Control: reads the calling client, validates the request's identifiers, hands the work to
// the session store and answers what it returns. No state of its own but a test's seam; gRPC calls it
// from any number of handler threads at once. Every body runs through runHandler / runUnary
// (HandlerWrapper.hpp).
//
// The bodies are split by concern: ControlServiceUnary.cpp (the session calls), ControlServiceStreams.cpp
// (WatchEvents, WriteParams), ControlServiceDevices.cpp (the virtual-radio calls) and
// ControlServicePlayback.cpp (the playback calls, which read recordings from the recordings store).
class ControlService final : public corvane::v1::Control::Service {
public:
    explicit ControlService(std::shared_ptr<SessionStore> store);
    // Defined in ControlServicePlayback.cpp. Without a recordings store no recording exists to play.
    ControlService(std::shared_ptr<SessionStore> store, std::shared_ptr<RecordingStore> recordings);

    SessionStore& store() const noexcept { return *store_; }

    // A test's seam: runs once, on the handler's thread, right after the next watch's step that checks
    // its scope's capture. A capture destroyed there is gone between a check and a subscription that
    // were two steps.
    void afterWatchCheck(std::function<void()> hook);

    grpc::Status ListDevices(grpc::ServerContext* context, const corvane::v1::ListDevicesRequest* request,
                             corvane::v1::ListDevicesResponse* response) override;
    grpc::Status WatchEvents(grpc::ServerContext* context, const corvane::v1::EventScope* request,
                             grpc::ServerWriter<corvane::v1::Event>* writer) override;
    grpc::Status GetState(grpc::ServerContext* context, const corvane::v1::GetStateRequest* request,
                          corvane::v1::GetStateResponse* response) override;
    grpc::Status CreateCapture(grpc::ServerContext* context, const corvane::v1::CreateCaptureRequest* request,
                               corvane::v1::Capture* response) override;
    grpc::Status DestroyCapture(grpc::ServerContext* context,
                                const corvane::v1::DestroyCaptureRequest* request,
                                corvane::v1::Empty* response) override;
    grpc::Status CreateChannel(grpc::ServerContext* context, const corvane::v1::CreateChannelRequest* request,
                               corvane::v1::Channel* response) override;
    grpc::Status DestroyChannel(grpc::ServerContext* context,
                                const corvane::v1::DestroyChannelRequest* request,
                                corvane::v1::Empty* response) override;
    grpc::Status AttachSink(grpc::ServerContext* context, const corvane::v1::AttachSinkRequest* request,
                            corvane::v1::Sink* response) override;
    grpc::Status DetachSink(grpc::ServerContext* context, const corvane::v1::DetachSinkRequest* request,
                            corvane::v1::Empty* response) override;

    grpc::Status WriteParams(grpc::ServerContext* context,
                             grpc::ServerReader<corvane::v1::ParamWrite>* reader,
                             corvane::v1::WriteSummary* response) override;

    // Defined in ControlServiceDevices.cpp.
    grpc::Status AttachDevice(grpc::ServerContext* context, const corvane::v1::AttachDeviceRequest* request,
                              corvane::v1::DeviceDescriptor* response) override;
    grpc::Status DetachDevice(grpc::ServerContext* context, const corvane::v1::DetachDeviceRequest* request,
                              corvane::v1::Empty* response) override;
    grpc::Status AttachFileDevice(grpc::ServerContext* context,
                                  const corvane::v1::AttachFileDeviceRequest* request,
                                  corvane::v1::DeviceDescriptor* response) override;
    grpc::Status DetachFileDevice(grpc::ServerContext* context,
                                  const corvane::v1::DetachFileDeviceRequest* request,
                                  corvane::v1::Empty* response) override;

    // Defined in ControlServicePlayback.cpp.
    grpc::Status StartPlayback(grpc::ServerContext* context, const corvane::v1::StartPlaybackRequest* request,
                               corvane::v1::Playback* response) override;
    grpc::Status StopPlayback(grpc::ServerContext* context, const corvane::v1::StopPlaybackRequest* request,
                              corvane::v1::Empty* response) override;
    grpc::Status SetPlaybackPaused(grpc::ServerContext* context,
                                   const corvane::v1::SetPlaybackPausedRequest* request,
                                   corvane::v1::Playback* response) override;
    // StartPlayback's body: the part and frame range a request names, played for `client`.
    corvane::v1::Playback startPlayback(const corvane::v1::StartPlaybackRequest& request,
                                        const ClientContext& client);

private:
    // The scope of GetState: CAPTURE_NOT_FOUND for a capture_id that does not parse (target the text)
    // and for a capture not in the session (target its identifier).
    EventScopeFilter resolvedScope(const corvane::v1::EventScope& scope) const;
    // Runs the hook afterWatchCheck set, if any, once.
    void watchChecked();

    const std::shared_ptr<SessionStore> store_;
    std::shared_ptr<RecordingStore> recordings_;
    std::mutex seamMutex_;
    std::function<void()> afterWatchCheck_;
};

} // namespace corvane::server
