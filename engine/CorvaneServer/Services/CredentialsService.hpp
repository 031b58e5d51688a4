#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <grpcpp/server_context.h>
#include <grpcpp/support/status.h>
#include <spdlog/logger.h>

#include "CorvaneServer/AI/WorkerProcess.hpp"
#include "CorvaneServer/ClientContext.hpp"
#include "corvane/v1/ai.grpc.pb.h"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {

class CredentialStore;
class SessionStore;

// corvane.v1.Credentials: adds, checks and deletes provider keys and chooses each AI feature's
// provider and model. Every change is published as an `ai` event with the store's change number, so
// racing calls never show an older list after a newer one. A key check runs outside the credential
// store, which serves other calls meanwhile.
class CredentialsService final : public corvane::v1::Credentials::Service {
public:
    // The installed decoders, for the speech providers they add.
    using DecodersHook = std::function<std::vector<corvane::v1::DecoderManifest>()>;
    // Ends the decode jobs that use a provider's key once it is deleted.
    using EndJobsHook = std::function<void(const std::string& provider)>;

    CredentialsService(std::shared_ptr<CredentialStore> credentials, WorkerProcess worker,
                       std::shared_ptr<SessionStore> store, DecodersHook decoders = {},
                       EndJobsHook endJobs = {});

    grpc::Status SetCredential(grpc::ServerContext* context, const corvane::v1::SetCredentialRequest* request,
                               corvane::v1::Credential* response) override;
    grpc::Status DeleteCredential(grpc::ServerContext* context, const corvane::v1::CredentialRef* request,
                                  corvane::v1::Empty* response) override;
    grpc::Status CheckCredential(grpc::ServerContext* context, const corvane::v1::CredentialRef* request,
                                 corvane::v1::Credential* response) override;
    grpc::Status GetAIState(grpc::ServerContext* context, const corvane::v1::GetAIStateRequest* request,
                            corvane::v1::AIState* response) override;
    grpc::Status SetFeatureModel(grpc::ServerContext* context, const corvane::v1::FeatureModel* request,
                                 corvane::v1::FeatureModel* response) override;

private:
    corvane::v1::Credential check(const corvane::v1::Credential& entry, const std::string& secret,
                                  const ClientContext& by);
    void setDefaults(const corvane::v1::Credential& entry, const ClientContext& by);
    void publish(const ClientContext& by);

    const std::shared_ptr<CredentialStore> credentials_;
    const WorkerProcess worker_;
    const std::shared_ptr<SessionStore> store_;
    const DecodersHook decoders_;
    const EndJobsHook endJobs_;
    const std::shared_ptr<spdlog::logger> log_;
};

} // namespace corvane::server
