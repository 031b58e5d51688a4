/*
 * Translates job calls into calls on the job store and its answers into responses. Failures are
 * thrown as EngineErrors inside the wrapped lambda, and the wrapper makes the status from them.
 * Identifiers arrive as text and are parsed before the store is asked, with a malformed one
 * reported the same way as one the store does not know.
 */
#include "CorvaneServer/Services/JobsService.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Services/HandlerWrapper.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

using engine::EngineError;

namespace {

// Throws instead of returning an empty value, so callers can pass the result straight to the
// store. The error carries the text as the client sent it.
engine::JobID parseJobID(const std::string& text) {
    const auto id = engine::JobID::fromString(text);
    if (!id)
        throw EngineError::jobNotFound(text);
    return *id;
}

} // namespace

JobsService::JobsService(std::shared_ptr<JobStore> jobs, std::shared_ptr<SessionStore> store)
    : jobs_(std::move(jobs)), store_(std::move(store)) {}

grpc::Status JobsService::StartJob(grpc::ServerContext* context, const corvane::v1::StartJobRequest* request,
                                   corvane::v1::Job* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        using Request = corvane::v1::StartJobRequest;
        // Each supported config returns from its own case, so only a request without a config, or
        // with a value no case names, reaches the throw after the switch.
        switch (request->config_case()) {
        case Request::kWatch:
            throw EngineError::unimplemented("Jobs.StartJob(watch)");
        case Request::kScan:
            *response = jobs_->startScan(request->scan(), client);
            return;
        case Request::kRecord:
            *response = jobs_->startRecord(request->record(), client);
            return;
        case Request::kDecode:
            *response = jobs_->startDecode(request->decode(), client, std::nullopt);
            return;
        case Request::kMonitor:
            *response = jobs_->startMonitor(request->monitor(), client);
            return;
        case Request::CONFIG_NOT_SET:
            break;
        }
        throw EngineError::invalidArgument(
            "StartJob needs a config: scan, monitor, decode and record are the ones in v0");
    });
}

grpc::Status JobsService::ListJobs(grpc::ServerContext* context, const corvane::v1::ListJobsRequest* request,
                                   corvane::v1::ListJobsResponse* response) {
    return runUnary(*store_, context, [&](const ClientContext&) {
        const auto& states = request->states();
        for (corvane::v1::Job& job : jobs_->snapshot()) {
            // An empty filter keeps every job; otherwise one equal state is enough. With RUNNING
            // and FAILED requested, a COMPLETED job is left out and the others keep the snapshot's
            // order.
            if (states.empty() || std::find(states.begin(), states.end(), job.state()) != states.end())
                *response->add_jobs() = std::move(job);
        }
    });
}

grpc::Status JobsService::GetJob(grpc::ServerContext* context, const corvane::v1::JobRef* request,
                                 corvane::v1::Job* response) {
    return runUnary(*store_, context, [&](const ClientContext&) {
        auto job = jobs_->job(parseJobID(request->job_id()));
        // Reached for a well-formed identifier without a job; a malformed one has already thrown
        // in parseJobID.
        if (!job)
            throw EngineError::jobNotFound(request->job_id());
        *response = std::move(*job);
    });
}

grpc::Status JobsService::CancelJob(grpc::ServerContext* context, const corvane::v1::JobRef* request,
                                    corvane::v1::Job* response) {
    return runUnary(*store_, context, [&](const ClientContext&) {
        // The response is the job as cancel() returns it, so no second look-up is made.
        auto job = jobs_->cancel(parseJobID(request->job_id()));
        if (!job)
            throw EngineError::jobNotFound(request->job_id());
        *response = std::move(*job);
    });
}

// Goes through runHandler even though it only throws, so that the client gets the mapped status
// and trailer.
grpc::Status JobsService::GetTranscript(grpc::ServerContext* context, const corvane::v1::TranscriptRequest*,
                                        corvane::v1::Transcript*) {
    // No presence touch: nothing here concerns the caller.
    return runHandler(context,
                      [](const ClientContext&) { throw EngineError::unimplemented("Jobs.GetTranscript"); });
}

grpc::Status JobsService::GetScan(grpc::ServerContext* context, const corvane::v1::ScanRef* request,
                                  corvane::v1::Scan* response) {
    return runUnary(*store_, context, [&](const ClientContext&) {
        const auto id = engine::ScanID::fromString(request->scan_id());
        std::optional<corvane::v1::Scan> scan;
        // The store is asked only with a parsed identifier. A malformed one leaves the scan empty
        // and ends in the same scanNotFound as an unknown one.
        if (id)
            scan = jobs_->scan(*id);
        if (!scan)
            throw EngineError::scanNotFound(request->scan_id());
        *response = std::move(*scan);
    });
}

} // namespace corvane::server
