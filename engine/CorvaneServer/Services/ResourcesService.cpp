/*
 * Presents recordings, kept records and scans as one kind of resource addressed by uri. Each
 * handler enters through runUnary and hands over to list, get, resolve or remove, which refuse by
 * throwing an EngineError. Listing gathers from the three sources, then filters and sorts; the
 * other three parse the uri first and branch on its kind. The recording store is required, while a
 * null records or jobs view counts as having nothing.
 */
#include "CorvaneServer/Services/ResourcesService.hpp"

#include <algorithm>
#include <filesystem>

#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Services/HandlerWrapper.hpp"
#include "CorvaneServer/Recording/ResourceURI.hpp"
#include "CorvaneServer/Services/ResourceViews.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

using engine::EngineError;

namespace {

corvane::v1::Resource recordingResource(const RecordingManifest& manifest, const RecordingStore& recordings) {
    corvane::v1::Resource out;
    out.set_uri(manifest.uri);
    out.set_kind(corvane::v1::RECORDING);
    out.set_created_at_ns(manifest.startedAtNs);
    // The size is asked for by directory path each time a resource is built, not taken from the
    // manifest, so listing does this once per recording.
    out.set_size_bytes(RecordingStore::size(recordings.directory() + "/" + manifest.jobID));
    out.set_originating_job_id(manifest.jobID);
    for (auto& [key, value] : manifest.resourceMetadata())
        (*out.mutable_metadata())[key] = value;
    return out;
}

// These words end up in resource metadata, where matches() compares them exactly, so changing one
// changes which client filters find a scan. The default also takes enum values unknown to this
// build.
std::string stateWord(corvane::v1::JobState state) {
    switch (state) {
    case corvane::v1::RUNNING:
        return "running";
    case corvane::v1::DEGRADED:
        return "degraded";
    case corvane::v1::COMPLETED:
        return "completed";
    case corvane::v1::CANCELLED:
        return "cancelled";
    case corvane::v1::FAILED:
        return "failed";
    default:
        return "unspecified";
    }
}

// Needs a job with at least one result uri, because it reads the first without checking; list()
// tests for that before calling. No size is set, so it stays zero.
corvane::v1::Resource scanJobResource(const corvane::v1::Job& job) {
    corvane::v1::Resource out;
    out.set_uri(job.result_uris(0));
    out.set_kind(corvane::v1::SCAN);
    out.set_created_at_ns(job.created_at_ns());
    out.set_originating_job_id(job.job_id());
    (*out.mutable_metadata())["state"] = stateWord(job.state());
    return out;
}

// Used for a single look-up, while listing describes scans through scanJobResource. The three keys
// set here are therefore absent from listed scans, which carry only "state", and a metadata filter
// on them drops every scan.
corvane::v1::Resource scanResource(const corvane::v1::Scan& scan) {
    corvane::v1::Resource out;
    out.set_uri("corv://scans/" + scan.scan_id());
    out.set_kind(corvane::v1::SCAN);
    out.set_created_at_ns(scan.started_at_ns());
    auto& metadata = *out.mutable_metadata();
    metadata["detections"] = std::to_string(scan.detections_size());
    // A scan without a covered range reports both bounds as zero, so the keys are present either
    // way.
    metadata["min_hz"] = std::to_string(scan.has_covered() ? scan.covered().min_hz() : 0);
    metadata["max_hz"] = std::to_string(scan.has_covered() ? scan.covered().max_hz() : 0);
    return out;
}

bool matches(const corvane::v1::Resource& resource,
             const google::protobuf::Map<std::string, std::string>& filter) {
    // Every pair has to be present with exactly the same value; an empty filter accepts
    // everything. With state=running, a scan marked "degraded" is dropped, and so is a resource
    // that has no "state" key.
    for (const auto& [key, value] : filter) {
        const auto found = resource.metadata().find(key);
        if (found == resource.metadata().end() || found->second != value)
            return false;
    }
    return true;
}

} // namespace

ResourcesService::ResourcesService(std::shared_ptr<SessionStore> store,
                                   std::shared_ptr<RecordingStore> recordings,
                                   std::shared_ptr<RecordsView> records, std::shared_ptr<JobsView> jobs)
    : store_(std::move(store)), recordings_(std::move(recordings)), records_(std::move(records)),
      jobs_(std::move(jobs)) {}

grpc::Status ResourcesService::ListResources(grpc::ServerContext* context,
                                             const corvane::v1::ListResourcesRequest* request,
                                             corvane::v1::ListResourcesResponse* response) {
    return runUnary(*store_, context, [&](const ClientContext&) { *response = list(*request); });
}

grpc::Status ResourcesService::GetResource(grpc::ServerContext* context,
                                           const corvane::v1::ResourceRef* request,
                                           corvane::v1::Resource* response) {
    return runUnary(*store_, context, [&](const ClientContext&) { *response = get(request->uri()); });
}

grpc::Status ResourcesService::ResolveLocalPath(grpc::ServerContext* context,
                                                const corvane::v1::ResourceRef* request,
                                                corvane::v1::LocalPath* response) {
    return runUnary(*store_, context, [&](const ClientContext&) { *response = resolve(request->uri()); });
}

grpc::Status ResourcesService::DeleteResource(grpc::ServerContext* context,
                                              const corvane::v1::ResourceRef* request,
                                              corvane::v1::DeletedResource* response) {
    return runUnary(*store_, context,
                    [&](const ClientContext& client) { *response = remove(request->uri(), client); });
}

corvane::v1::ListResourcesResponse ResourcesService::list(const corvane::v1::ListResourcesRequest& request) {
    const auto kind = request.kind();
    const bool all = kind == corvane::v1::RESOURCE_KIND_UNSPECIFIED;
    std::vector<corvane::v1::Resource> gathered;
    if (all || kind == corvane::v1::RECORDING)
        for (const auto& manifest : recordings_->manifests())
            gathered.push_back(recordingResource(manifest, *recordings_));
    if ((all || kind == corvane::v1::RECORDS) && records_)
        for (auto& resource : records_->resources())
            gathered.push_back(std::move(resource));
    // Scan jobs without a result uri are left out, as there would be nothing to address them by.
    if ((all || kind == corvane::v1::SCAN) && jobs_)
        for (const auto& job : jobs_->jobs())
            if (job.has_scan() && job.result_uris_size() > 0)
                gathered.push_back(scanJobResource(job));

    std::erase_if(gathered,
                  [&](const corvane::v1::Resource& r) { return !matches(r, request.metadata_filter()); });
    // Newest first, and stable, so equal times keep the gathering order of recordings, records,
    // scans. A recording at 10, a records resource at 30 and a scan at 30 come out as records,
    // scan, recording.
    std::stable_sort(gathered.begin(), gathered.end(),
                     [](const corvane::v1::Resource& a, const corvane::v1::Resource& b) {
                         return a.created_at_ns() > b.created_at_ns();
                     });
    corvane::v1::ListResourcesResponse out;
    for (auto& resource : gathered)
        *out.add_resources() = std::move(resource);
    return out;
}

// Only the kind and id of the uri are used. A uri that names a part of a recording gets the
// resource of the whole recording.
corvane::v1::Resource ResourcesService::get(const std::string& uri) {
    const auto parsed = ResourceURI::parse(uri);
    if (!parsed)
        throw EngineError::invalidArgument(
            uri + " is not a resource uri; they look like corv://recordings/job_01J\u2026", uri);
    switch (parsed->kind) {
    case ResourceURI::Kind::scan: {
        const auto id = engine::ScanID::fromString(parsed->id);
        // A malformed id, a null jobs view and an unknown scan all leave this empty and give the
        // same scanNotFound.
        const auto scan = id && jobs_ ? jobs_->scan(*id) : std::nullopt;
        if (!scan)
            throw EngineError::scanNotFound(parsed->id);
        return scanResource(*scan);
    }
    case ResourceURI::Kind::recording: {
        const auto manifest = recordings_->manifest(parsed->id);
        if (!manifest)
            throw EngineError::jobNotFound(parsed->id);
        return recordingResource(*manifest, *recordings_);
    }
    // Leaves the switch for the records look-up below it, the one kind not answered inside its own
    // case.
    case ResourceURI::Kind::records:
        break;
    }
    auto resource = records_ ? records_->resource(parsed->id) : std::nullopt;
    if (!resource)
        throw EngineError::jobNotFound(parsed->id);
    return std::move(*resource);
}

corvane::v1::LocalPath ResourcesService::resolve(const std::string& uri) {
    const auto parsed = ResourceURI::parse(uri);
    if (!parsed || parsed->kind == ResourceURI::Kind::scan)
        throw EngineError::invalidArgument(
            uri + " has no file on this machine; recordings and kept records do", uri);
    std::optional<std::string> path;
    if (parsed->kind == ResourceURI::Kind::records) {
        path = records_ ? records_->localPath(parsed->id) : std::nullopt;
    } else {
        path = recordings_->localPath(parsed->id, parsed->part);
        // Separates two reasons for a missing path: if the manifest exists, the recording is there
        // and the named part is at fault, so the argument is invalid. Without a manifest the path
        // stays empty and the call ends in jobNotFound.
        if (!path && parsed->part && recordings_->manifest(parsed->id))
            throw EngineError::invalidArgument(uri + " names a part this recording does not have", uri);
    }
    if (!path)
        throw EngineError::jobNotFound(parsed->id);
    corvane::v1::LocalPath out;
    out.set_path(*path);
    return out;
}

// All refusals come before the first side effect: the uri must name a whole recording, the
// manifest must exist and the job must not be live. Only then are playbacks stopped and the files
// deleted, so a refusal by these checks leaves playbacks running.
corvane::v1::DeletedResource ResourcesService::remove(const std::string& uri, const ClientContext& client) {
    const auto parsed = ResourceURI::parse(uri);
    if (!parsed || parsed->kind != ResourceURI::Kind::recording)
        throw EngineError::invalidArgument(
            uri + " is not a recording; only corv://recordings/<id> can be deleted", uri);
    if (parsed->part)
        throw EngineError::invalidArgument(
            uri + " names one part; a recording is deleted whole, as " + recordingURI(parsed->id), uri);
    const auto& jobID = parsed->id;
    if (!recordings_->manifest(jobID))
        throw EngineError::jobNotFound(jobID);
    // With no jobs view, no job counts as live and the deletion goes ahead.
    if (jobs_ && jobs_->jobIsLive(jobID))
        throw EngineError::failedPrecondition(
            jobID + " is still recording; cancel the job first, then delete it", jobID);
    // Has to come before the deletion, so that playbacks are told to stop while the files are
    // still there. They are not restarted if the deletion then fails.
    store_->stopPlaybacks(recordingURI(jobID), client);

    std::optional<std::uint64_t> freed;
    try {
        freed = recordings_->deleteRecording(jobID, client.id);
    } catch (const std::filesystem::filesystem_error& failure) {
        // Gives the client the system's reason along with the job id. Only filesystem errors are
        // translated here; other exceptions go on to the handler wrapper.
        throw EngineError::internalError(
            "could not remove the recording's directory: " + failure.code().message(), jobID);
    }
    // The manifest was found earlier, but the store can still report nothing deleted, for example
    // if another call removed the recording in between. That is answered as not found, not as zero
    // bytes freed.
    if (!freed)
        throw EngineError::jobNotFound(jobID);
    corvane::v1::DeletedResource out;
    out.set_uri(recordingURI(jobID));
    out.set_freed_bytes(*freed);
    return out;
}

} // namespace corvane::server
