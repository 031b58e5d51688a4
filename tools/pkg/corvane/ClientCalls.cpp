// The unary and streaming calls of Client: what each adds to its one RPC.
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/Requests.hpp"

#include <algorithm>

namespace corvane::tools {

namespace {

// An Empty reply holds nothing for the caller, so the calls that get one pass their MaybeError
// through here and answer with a Status alone.
Status dropValue(const MaybeError& e) {
    return Status(e);
}

} // namespace

// Asks for the state under DaemonScope(), the same scope Events() falls back to, so a snapshot and
// a default event stream are requested alike.
Result<v1::GetStateResponse> Client::State(const Context& ctx) {
    v1::GetStateRequest req;
    *req.mutable_scope() = DaemonScope();
    // The lambda may capture by reference because call() runs it before returning, while req is
    // still alive. The other unary calls rely on the same thing.
    auto r = call<v1::GetStateResponse>(ctx, [&](grpc::ClientContext* cc, v1::GetStateResponse* out) {
        return control_->GetState(cc, req, out);
    });
    // A failed Result has no value to sort, so SortState runs on success only; it reorders the
    // reply in place.
    if (r.ok()) {
        SortState(&r.value());
    }
    return r;
}

Result<EventStream> Client::Events(const Context& ctx, const v1::EventScope* scope) {
    // The scope is copied here, so the caller's pointer is needed only during this call; null
    // selects the daemon scope.
    const v1::EventScope req = scope != nullptr ? *scope : DaemonScope();
    // The request is captured by value, unlike in the unary calls: the callable is moved into
    // ServerStream and must not refer to this function's locals.
    return stream<v1::Event>(ctx, kEventQueueCapacity,
                             [this, req](grpc::ClientContext* cc) { return control_->WatchEvents(cc, req); });
}

Result<TelemetryStream> Client::WatchTelemetry(const Context& ctx,
                                               const v1::TelemetrySubscription& subscription) {
    // The subscription is copied into the callable for the same reason as in Events(): the
    // caller's object need not outlive this call.
    return stream<v1::TelemetryMsg>(
        ctx, kTelemetryQueueCapacity,
        [this, subscription](grpc::ClientContext* cc) { return telemetry_->Subscribe(cc, subscription); });
}

// Sends the writes in order on one client stream and returns the single summary that answers them.
// call() fits only RPCs with one request and one reply, so its steps are repeated here: refusal
// check, CallContext, then failure() for a bad status. An empty vector still opens the stream and
// asks for a summary.
Result<v1::WriteSummary> Client::WriteParams(const Context& ctx, const std::vector<v1::ParamWrite>& writes) {
    if (MaybeError e = refusal(ctx)) {
        return *e;
    }
    // Declared before the writer, so both the context and the summary outlive it; gRPC uses the
    // context for the whole RPC and fills the summary at the end.
    CallContext cc(ctx, identity_);
    v1::WriteSummary summary;
    auto writer = control_->WriteParams(&cc.context(), &summary);
    for (const auto& w : writes) {
        // A refused Write is the end of the stream: the summary then carries the daemon's failure.
        if (!writer->Write(w)) {
            break;
        }
    }
    // Half-closes the stream, so a daemon reading until the end of the writes knows there are no
    // more; without it Finish() could wait forever. It also runs after a refused Write, as
    // Finish() is still needed to learn the reason.
    writer->WritesDone();
    // The summary may be read only after Finish() has returned OK; until then it may be unfilled.
    const grpc::Status status = writer->Finish();
    if (!status.ok()) {
        return cc.failure(status);
    }
    return summary;
}

// Lists the jobs in the order of their IDs, whatever order the daemon sent. With no states given,
// the request's state list stays empty.
Result<std::vector<v1::Job>> Client::ListJobs(const Context& ctx, const std::vector<v1::JobState>& states) {
    v1::ListJobsRequest req;
    for (auto s : states) {
        req.add_states(s);
    }
    auto r = call<v1::ListJobsResponse>(ctx, [&](grpc::ClientContext* cc, v1::ListJobsResponse* out) {
        return jobs_->ListJobs(cc, req, out);
    });
    if (!r.ok()) {
        return r.error();
    }
    // Copied out of the reply, which is local to this function, into a vector that can be sorted.
    std::vector<v1::Job> jobs(r->jobs().begin(), r->jobs().end());
    // IDs compare as strings, byte by byte, so "job-10" comes before "job-9"; entries with equal
    // IDs keep the daemon's order.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const v1::Job& a, const v1::Job& b) { return a.job_id() < b.job_id(); });
    return jobs;
}

// StartDecode() and StartRecord() end here too, so a change to how jobs are started belongs in
// this one place.
Result<v1::Job> Client::StartJob(const Context& ctx, const v1::StartJobRequest& request) {
    return call<v1::Job>(
        ctx, [&](grpc::ClientContext* cc, v1::Job* out) { return jobs_->StartJob(cc, request, out); });
}

Result<v1::Scan> Client::GetScan(const Context& ctx, const std::string& scanID) {
    v1::ScanRef req;
    req.set_scan_id(scanID);
    return call<v1::Scan>(ctx,
                          [&](grpc::ClientContext* cc, v1::Scan* out) { return jobs_->GetScan(cc, req, out); });
}

Result<std::vector<v1::DeviceDescriptor>> Client::ListDevices(const Context& ctx) {
    const v1::ListDevicesRequest req;
    auto r = call<v1::ListDevicesResponse>(ctx, [&](grpc::ClientContext* cc, v1::ListDevicesResponse* out) {
        return control_->ListDevices(cc, req, out);
    });
    if (!r.ok()) {
        return r.error();
    }
    // Keeps the daemon's order; unlike ListJobs(), nothing is sorted here.
    return std::vector<v1::DeviceDescriptor>(r->devices().begin(), r->devices().end());
}

// The model settings are served by the Credentials service, not by Assistant; SetFeatureModel()
// uses the same stub.
Result<v1::AIState> Client::GetAIState(const Context& ctx) {
    const v1::GetAIStateRequest req;
    return call<v1::AIState>(ctx, [&](grpc::ClientContext* cc, v1::AIState* out) {
        return credentials_->GetAIState(cc, req, out);
    });
}

// Returns the model as the daemon answers it, which need not equal the one sent.
Result<v1::FeatureModel> Client::SetFeatureModel(const Context& ctx, const v1::FeatureModel& model) {
    return call<v1::FeatureModel>(ctx, [&](grpc::ClientContext* cc, v1::FeatureModel* out) {
        return credentials_->SetFeatureModel(cc, model, out);
    });
}

// Wraps the config in the decode field of a StartJobRequest; refusal and error handling come from
// StartJob().
Result<v1::Job> Client::StartDecode(const Context& ctx, const v1::DecodeConfig& config) {
    v1::StartJobRequest req;
    *req.mutable_decode() = config;
    return StartJob(ctx, req);
}

Result<v1::Job> Client::StartRecord(const Context& ctx, const v1::RecordConfig& config) {
    v1::StartJobRequest req;
    *req.mutable_record() = config;
    return StartJob(ctx, req);
}

Result<v1::Job> Client::GetJob(const Context& ctx, const std::string& jobID) {
    v1::JobRef req;
    req.set_job_id(jobID);
    return call<v1::Job>(ctx,
                         [&](grpc::ClientContext* cc, v1::Job* out) { return jobs_->GetJob(cc, req, out); });
}

Result<v1::Job> Client::CancelJob(const Context& ctx, const std::string& jobID) {
    v1::JobRef req;
    req.set_job_id(jobID);
    return call<v1::Job>(
        ctx, [&](grpc::ClientContext* cc, v1::Job* out) { return jobs_->CancelJob(cc, req, out); });
}

Result<v1::DeviceDescriptor> Client::AttachDevice(const Context& ctx, const v1::DeviceSource& source) {
    v1::AttachDeviceRequest req;
    *req.mutable_source() = source;
    return call<v1::DeviceDescriptor>(ctx, [&](grpc::ClientContext* cc, v1::DeviceDescriptor* out) {
        return control_->AttachDevice(cc, req, out);
    });
}

// A Status is enough here: success carries no data, and a failure keeps the error that call()
// built.
Status Client::DetachDevice(const Context& ctx, const std::string& deviceID) {
    v1::DetachDeviceRequest req;
    req.set_device_id(deviceID);
    return dropValue(call<v1::Empty>(ctx, [&](grpc::ClientContext* cc, v1::Empty* out) {
                         return control_->DetachDevice(cc, req, out);
                     }).maybeError());
}

Status Client::DetachSink(const Context& ctx, const std::string& sinkID) {
    v1::DetachSinkRequest req;
    req.set_sink_id(sinkID);
    return dropValue(call<v1::Empty>(ctx, [&](grpc::ClientContext* cc, v1::Empty* out) {
                         return control_->DetachSink(cc, req, out);
                     }).maybeError());
}

// Starts playback of a resource with the sample range passed on as given; only the volume is
// optional in the request.
Result<v1::Playback> Client::StartPlaybackRange(const Context& ctx, const std::string& uri, double volume,
                                                uint64_t startSample, uint64_t endSample) {
    v1::StartPlaybackRequest req;
    req.set_resource_uri(uri);
    req.set_start_sample(startSample);
    req.set_end_sample(endSample);
    // Zero is a real volume and is sent; -1 leaves the field unset. NaN fails the comparison too,
    // so it is not sent either.
    if (volume >= 0) {
        req.set_volume(volume);
    }
    return call<v1::Playback>(ctx, [&](grpc::ClientContext* cc, v1::Playback* out) {
        return control_->StartPlayback(cc, req, out);
    });
}

// The request names the wanted state rather than a toggle, so repeating a call asks for the same
// thing again.
Result<v1::Playback> Client::SetPlaybackPaused(const Context& ctx, const std::string& playbackID,
                                               bool paused) {
    v1::SetPlaybackPausedRequest req;
    req.set_playback_id(playbackID);
    req.set_paused(paused);
    return call<v1::Playback>(ctx, [&](grpc::ClientContext* cc, v1::Playback* out) {
        return control_->SetPlaybackPaused(cc, req, out);
    });
}

Status Client::StopPlayback(const Context& ctx, const std::string& playbackID) {
    v1::StopPlaybackRequest req;
    req.set_playback_id(playbackID);
    return dropValue(call<v1::Empty>(ctx, [&](grpc::ClientContext* cc, v1::Empty* out) {
                         return control_->StopPlayback(cc, req, out);
                     }).maybeError());
}

Result<v1::ListDecodersResponse> Client::ListDecoders(const Context& ctx) {
    v1::ListDecodersRequest req;
    return call<v1::ListDecodersResponse>(ctx, [&](grpc::ClientContext* cc, v1::ListDecodersResponse* out) {
        return decoders_->ListDecoders(cc, req, out);
    });
}

// Fetches the whole decoder list on every call and searches it here, so the answer reflects the
// daemon's current decoders at the price of one RPC. Comparisons are exact, including case.
Result<Client::ResolvedDecoder> Client::ResolveDecoder(const Context& ctx, const std::string& name) {
    auto list = ListDecoders(ctx);
    if (!list.ok()) {
        return list.error();
    }
    // Names are searched through the whole list before any alias. If the first decoder has the
    // alias "b" and the second is named "b", asking for "b" must give the second; a single
    // combined pass would give the first.
    for (const auto& m : list->decoders()) {
        if (m.name() == name) {
            return ResolvedDecoder{name, true};
        }
    }
    for (const auto& m : list->decoders()) {
        for (const auto& alias : m.aliases()) {
            if (alias == name) {
                // Answers with the decoder's own name, not the alias, so the caller can use it
                // wherever a name is expected. If two decoders share an alias, the first in the
                // list wins.
                return ResolvedDecoder{m.name(), true};
            }
        }
    }
    return ResolvedDecoder{name, false};
}

Result<RecordStream> Client::SubscribeRecords(const Context& ctx,
                                              const v1::RecordSubscription& subscription) {
    // The subscription is captured by value, as in Events().
    return stream<v1::DecodeRecord>(ctx, kRecordQueueCapacity, [this, subscription](grpc::ClientContext* cc) {
        return decoders_->SubscribeRecords(cc, subscription);
    });
}

Result<v1::RecordPage> Client::QueryRecords(const Context& ctx, const v1::RecordQuery& query) {
    return call<v1::RecordPage>(ctx, [&](grpc::ClientContext* cc, v1::RecordPage* out) {
        return decoders_->QueryRecords(cc, query, out);
    });
}

Result<std::vector<v1::Resource>>
Client::ListRecordings(const Context& ctx, const std::map<std::string, std::string>& metadataFilter) {
    v1::ListResourcesRequest req;
    // The kind is fixed, so other resources are not asked for; the metadata filter narrows the
    // request further, and an empty one adds nothing.
    req.set_kind(v1::RECORDING);
    for (const auto& [k, v] : metadataFilter) {
        (*req.mutable_metadata_filter())[k] = v;
    }
    auto r =
        call<v1::ListResourcesResponse>(ctx, [&](grpc::ClientContext* cc, v1::ListResourcesResponse* out) {
            return resources_->ListResources(cc, req, out);
        });
    if (!r.ok()) {
        return r.error();
    }
    return std::vector<v1::Resource>(r->resources().begin(), r->resources().end());
}

Result<v1::Resource> Client::GetResource(const Context& ctx, const std::string& uri) {
    v1::ResourceRef req;
    req.set_uri(uri);
    return call<v1::Resource>(ctx, [&](grpc::ClientContext* cc, v1::Resource* out) {
        return resources_->GetResource(cc, req, out);
    });
}

// Sends only the URI, through the general DeleteResource RPC; the recording kind is not part of
// this request, as it is in ListRecordings().
Result<v1::DeletedResource> Client::DeleteRecording(const Context& ctx, const std::string& uri) {
    v1::ResourceRef req;
    req.set_uri(uri);
    return call<v1::DeletedResource>(ctx, [&](grpc::ClientContext* cc, v1::DeletedResource* out) {
        return resources_->DeleteResource(cc, req, out);
    });
}

// The daemon does the mapping from URI to path; nothing here checks that the path exists or can be
// opened by this process.
Result<std::string> Client::ResolveLocalPath(const Context& ctx, const std::string& uri) {
    v1::ResourceRef req;
    req.set_uri(uri);
    auto r = call<v1::LocalPath>(ctx, [&](grpc::ClientContext* cc, v1::LocalPath* out) {
        return resources_->ResolveLocalPath(cc, req, out);
    });
    if (!r.ok()) {
        return r.error();
    }
    return r->path();
}

} // namespace corvane::tools
