#pragma once

#include <memory>

#include <grpcpp/server_context.h>
#include <grpcpp/support/status.h>

#include "corvane/v1/jobs.grpc.pb.h"

namespace corvane::server {

class JobStore;
class SessionStore;

// corvane.v1.Jobs: starts, lists, reads and cancels jobs on the job store. Every call but
// GetTranscript touches the caller's presence first, also when it is refused. Any client may cancel
// any job: the socket's access rights are the access control.
class JobsService final : public corvane::v1::Jobs::Service {
public:
    JobsService(std::shared_ptr<JobStore> jobs, std::shared_ptr<SessionStore> store);

    grpc::Status StartJob(grpc::ServerContext* context, const corvane::v1::StartJobRequest* request,
                          corvane::v1::Job* response) override;
    grpc::Status ListJobs(grpc::ServerContext* context, const corvane::v1::ListJobsRequest* request,
                          corvane::v1::ListJobsResponse* response) override;
    grpc::Status GetJob(grpc::ServerContext* context, const corvane::v1::JobRef* request,
                        corvane::v1::Job* response) override;
    grpc::Status CancelJob(grpc::ServerContext* context, const corvane::v1::JobRef* request,
                           corvane::v1::Job* response) override;
    grpc::Status GetTranscript(grpc::ServerContext* context, const corvane::v1::TranscriptRequest* request,
                               corvane::v1::Transcript* response) override;
    grpc::Status GetScan(grpc::ServerContext* context, const corvane::v1::ScanRef* request,
                         corvane::v1::Scan* response) override;

private:
    const std::shared_ptr<JobStore> jobs_;
    const std::shared_ptr<SessionStore> store_;
};

} // namespace corvane::server
