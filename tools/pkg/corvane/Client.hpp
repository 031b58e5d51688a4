#pragma once

#include "pkg/corvane/CallContext.hpp"
#include "pkg/corvane/ServerStream.hpp"
#include "pkg/corvane/base/Result.hpp"
#include "pkg/corvane/base/Ulid.hpp"

#include <corvane/v1/ai.grpc.pb.h>
#include <corvane/v1/bulk.grpc.pb.h>
#include <corvane/v1/control.grpc.pb.h>
#include <corvane/v1/decode.grpc.pb.h>
#include <corvane/v1/jobs.grpc.pb.h>
#include <corvane/v1/telemetry.grpc.pb.h>

#include <grpcpp/channel.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::tools {

namespace v1 = corvane::v1;

class Subscription;

using EventStream = std::unique_ptr<ServerStream<v1::Event>>;
using TelemetryStream = std::unique_ptr<ServerStream<v1::TelemetryMsg>>;
using RecordStream = std::unique_ptr<ServerStream<v1::DecodeRecord>>;

inline constexpr size_t kEventQueueCapacity = 64;
inline constexpr size_t kRecordQueueCapacity = 64;
inline constexpr size_t kTelemetryQueueCapacity = 16;
inline constexpr size_t kFrameQueueCapacity = 16;

// A Dial option, applied to the new client's identity in the order given.
using DialOption = std::function<void(ClientIdentity&)>;
DialOption WithKind(std::string kind);
DialOption WithLabel(std::string label);

class Client;
// A client for the socket (common::DefaultSocketPath() when empty). The connection is made by the first
// call, so this succeeds with no daemon listening; a path longer than a Unix socket can hold is
// refused with INVALID_ARGUMENT. The context is not used.
Result<std::shared_ptr<Client>> Dial(const Context& ctx, const std::string& socketPath,
                                     std::initializer_list<DialOption> options = {});

// One connection to corvaned on its Unix socket, with the stubs of all nine services. Every call
// goes through call(), which carries the identity and turns failures into daemon errors. Any
// number of threads may use one Client at once.
class Client : public std::enable_shared_from_this<Client> {
public:
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client();

    const std::string& ClientID() const { return identity_.id; }
    const std::string& SocketPath() const { return path_; }
    const ClientIdentity& Identity() const { return identity_; }
    // Ends every stream still open on this client; later calls fail with CANCELED.
    Status Close();

    // The stubs, for calls this library does not wrap: go through call() to keep the identity.
    v1::Control::Stub& ControlStub() { return *control_; }
    v1::Telemetry::Stub& TelemetryStub() { return *telemetry_; }
    v1::Bulk::Stub& BulkStub() { return *bulk_; }
    v1::Jobs::Stub& JobsStub() { return *jobs_; }
    v1::Resources::Stub& ResourcesStub() { return *resources_; }
    v1::Decoders::Stub& DecodersStub() { return *decoders_; }
    v1::Credentials::Stub& CredentialsStub() { return *credentials_; }
    v1::Usage::Stub& UsageStub() { return *usage_; }
    v1::Assistant::Stub& AssistantStub() { return *assistant_; }

    // The one call helper: fn(grpc::ClientContext*, Resp*) performs the stub call.
    template <class Resp, class Fn> Result<Resp> call(const Context& ctx, Fn&& fn) {
        if (MaybeError e = refusal(ctx)) {
            return *e;
        }
        CallContext cc(ctx, identity_);
        Resp resp;
        const grpc::Status status = fn(&cc.context(), &resp);
        if (!status.ok()) {
            return cc.failure(status);
        }
        return resp;
    }
    // Starts a server stream: open(grpc::ClientContext*) returns the stub's reader.
    template <class Msg, class Open>
    Result<std::unique_ptr<ServerStream<Msg>>> stream(const Context& ctx, size_t capacity, Open open) {
        if (MaybeError e = refusal(ctx)) {
            return *e;
        }
        return ServerStream<Msg>::start(ctx, identity_, calls_, capacity, std::move(open));
    }

    // State, events and parameters.
    Result<v1::GetStateResponse> State(const Context& ctx);
    Result<EventStream> Events(const Context& ctx, const v1::EventScope* scope = nullptr);
    Result<TelemetryStream> WatchTelemetry(const Context& ctx, const v1::TelemetrySubscription& subscription);
    Result<v1::WriteSummary> WriteParams(const Context& ctx, const std::vector<v1::ParamWrite>& writes);

    // Jobs, devices, sinks and playback.
    Result<std::vector<v1::Job>> ListJobs(const Context& ctx, const std::vector<v1::JobState>& states = {});
    Result<v1::Job> StartJob(const Context& ctx, const v1::StartJobRequest& request);
    Result<v1::Job> StartDecode(const Context& ctx, const v1::DecodeConfig& config);
    Result<v1::Job> StartRecord(const Context& ctx, const v1::RecordConfig& config);
    Result<v1::Job> GetJob(const Context& ctx, const std::string& jobID);
    // Stops a running job; a finished one is answered as it stands.
    Result<v1::Job> CancelJob(const Context& ctx, const std::string& jobID);
    Result<v1::Scan> GetScan(const Context& ctx, const std::string& scanID);
    Result<std::vector<v1::DeviceDescriptor>> ListDevices(const Context& ctx);
    Result<v1::DeviceDescriptor> AttachDevice(const Context& ctx, const v1::DeviceSource& source);
    Status DetachDevice(const Context& ctx, const std::string& deviceID);
    Status DetachSink(const Context& ctx, const std::string& sinkID);
    // A volume below 0 sends none (the daemon's default).
    Result<v1::Playback> StartPlaybackRange(const Context& ctx, const std::string& uri, double volume,
                                            uint64_t startSample, uint64_t endSample);
    Result<v1::Playback> SetPlaybackPaused(const Context& ctx, const std::string& playbackID, bool paused);
    Status StopPlayback(const Context& ctx, const std::string& playbackID);

    // Decoders and decoded records.
    Result<v1::ListDecodersResponse> ListDecoders(const Context& ctx);
    struct ResolvedDecoder {
        std::string name;
        bool matched = false;
    };
    // By name, then by alias; an unknown name is not a failure (matched false, the name given).
    Result<ResolvedDecoder> ResolveDecoder(const Context& ctx, const std::string& name);
    Result<RecordStream> SubscribeRecords(const Context& ctx, const v1::RecordSubscription& subscription);
    Result<v1::RecordPage> QueryRecords(const Context& ctx, const v1::RecordQuery& query);

    // The assistant's models.
    Result<v1::AIState> GetAIState(const Context& ctx);
    Result<v1::FeatureModel> SetFeatureModel(const Context& ctx, const v1::FeatureModel& model);

    // Recordings as resources.
    Result<std::vector<v1::Resource>>
    ListRecordings(const Context& ctx, const std::map<std::string, std::string>& metadataFilter = {});
    Result<v1::Resource> GetResource(const Context& ctx, const std::string& uri);
    Result<v1::DeletedResource> DeleteRecording(const Context& ctx, const std::string& uri);
    Result<std::string> ResolveLocalPath(const Context& ctx, const std::string& uri);

    // Bulk streams; the caller owns the Subscription and closes it.
    Result<std::unique_ptr<Subscription>> Subscribe(const Context& ctx, const v1::SubscribeRequest& request);
    Result<std::unique_ptr<Subscription>> SubscribeFFT(const Context& ctx, const std::string& captureID,
                                                       uint32_t bins, double rowsPerSecond,
                                                       v1::FftBinFormat format);
    Result<std::unique_ptr<Subscription>>
    SubscribeFFTAccumulated(const Context& ctx, const std::string& captureID, uint32_t bins,
                            double rowsPerSecond, v1::FftBinFormat format, v1::FftAccumulation accumulation);
    Result<std::unique_ptr<Subscription>> SubscribeAudioSpectrum(const Context& ctx,
                                                                 const std::string& channelID, uint32_t bins,
                                                                 double rowsPerSecond,
                                                                 v1::FftBinFormat format, v1::AudioTap tap);
    Result<std::unique_ptr<Subscription>>
    SubscribePersistence(const Context& ctx, const std::string& captureID, uint32_t bins, uint32_t levels,
                         double floorDB, double rangeDB, double halfLifeSeconds, double rowsPerSecond);
    Result<std::unique_ptr<Subscription>> SubscribeAudio(const Context& ctx, const std::string& channelID,
                                                         uint32_t sampleRate, v1::AudioSampleFormat format);
    Result<std::unique_ptr<Subscription>> SubscribeAudioTap(const Context& ctx, const std::string& channelID,
                                                            uint32_t sampleRate, v1::AudioSampleFormat format,
                                                            v1::AudioTap tap);

private:
    friend Result<std::shared_ptr<Client>> Dial(const Context&, const std::string&,
                                                std::initializer_list<DialOption>);
    Client() = default;
    // Why a call must not start: the client is closed, or ctx is already done.
    MaybeError refusal(const Context& ctx) const;

    std::string path_;
    ClientIdentity identity_;
    std::shared_ptr<grpc::Channel> channel_;
    std::shared_ptr<OpenCalls> calls_ = std::make_shared<OpenCalls>();
    std::unique_ptr<v1::Control::Stub> control_;
    std::unique_ptr<v1::Telemetry::Stub> telemetry_;
    std::unique_ptr<v1::Bulk::Stub> bulk_;
    std::unique_ptr<v1::Jobs::Stub> jobs_;
    std::unique_ptr<v1::Resources::Stub> resources_;
    std::unique_ptr<v1::Decoders::Stub> decoders_;
    std::unique_ptr<v1::Credentials::Stub> credentials_;
    std::unique_ptr<v1::Usage::Stub> usage_;
    std::unique_ptr<v1::Assistant::Stub> assistant_;
};

} // namespace corvane::tools
