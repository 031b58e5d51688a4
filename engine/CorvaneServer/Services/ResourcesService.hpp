#pragma once

#include <memory>

#include <grpcpp/server_context.h>
#include <grpcpp/support/status.h>

#include "CorvaneServer/ClientContext.hpp"
#include "corvane/v1/jobs.grpc.pb.h"

namespace corvane::server {

class JobsView;
class RecordingStore;
class RecordsView;
class SessionStore;

// corvane.v1.Resources: lists, describes, locates and deletes recordings, kept records and scan
// results. It keeps no state; every call reads the stores afresh. The records and jobs views may be
// null (no records; no jobs, no scans, nothing live). Each handler touches the caller's presence
// first; the operations below are the bodies, which throw EngineError.
class ResourcesService final : public corvane::v1::Resources::Service {
public:
    ResourcesService(std::shared_ptr<SessionStore> store, std::shared_ptr<RecordingStore> recordings,
                     std::shared_ptr<RecordsView> records = nullptr,
                     std::shared_ptr<JobsView> jobs = nullptr);

    grpc::Status ListResources(grpc::ServerContext* context, const corvane::v1::ListResourcesRequest* request,
                               corvane::v1::ListResourcesResponse* response) override;
    grpc::Status GetResource(grpc::ServerContext* context, const corvane::v1::ResourceRef* request,
                             corvane::v1::Resource* response) override;
    grpc::Status ResolveLocalPath(grpc::ServerContext* context, const corvane::v1::ResourceRef* request,
                                  corvane::v1::LocalPath* response) override;
    grpc::Status DeleteResource(grpc::ServerContext* context, const corvane::v1::ResourceRef* request,
                                corvane::v1::DeletedResource* response) override;

    corvane::v1::ListResourcesResponse list(const corvane::v1::ListResourcesRequest& request);
    corvane::v1::Resource get(const std::string& uri);
    corvane::v1::LocalPath resolve(const std::string& uri);
    corvane::v1::DeletedResource remove(const std::string& uri, const ClientContext& client);

private:
    const std::shared_ptr<SessionStore> store_;
    const std::shared_ptr<RecordingStore> recordings_;
    const std::shared_ptr<RecordsView> records_;
    const std::shared_ptr<JobsView> jobs_;
};

} // namespace corvane::server
