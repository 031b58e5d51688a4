/*
 * Serves scripted credential calls to a client under test and keeps what it was sent. Each handler
 * takes the lock, records the request, then goes through answer(), which returns the refusal the
 * test has set or fills in the reply. Recording comes first, so a refused call still shows in the
 * log. received() copies the log under the same lock, so it can be called while requests come in.
 */
#pragma once

#include "FakeServer.hpp"

#include <corvane/v1/ai.grpc.pb.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app::testing {

namespace v1 = corvane::v1;

// How the fake answers the next call: a refusal in the daemon's shape, else the scripted reply.
struct Refusal {
    std::string code;
    std::string message;
    grpc::StatusCode status = grpc::StatusCode::INVALID_ARGUMENT;
};

// The Credentials service as the daemon offers it, answering what the test scripts and keeping
// every request it was sent.
class FakeCredentials : public tools::testing::FakeServer, public v1::Credentials::Service {
public:
    FakeCredentials() { startServing({this}); }
    // Stopped here and not left to the base class, whose destructor runs only after the fields the
    // handlers use are gone.
    ~FakeCredentials() override { stopServing(); }

    // Stays in force for each call until the test resets it; answer() doesn't clear it.
    std::optional<Refusal> refusal;
    v1::Credential credential;
    std::vector<std::string> calls;
    std::vector<v1::SetCredentialRequest> setRequests;
    std::vector<v1::FeatureModel> featureRequests;

    grpc::Status SetCredential(grpc::ServerContext* ctx, const v1::SetCredentialRequest* r,
                               v1::Credential* out) override {
        std::lock_guard lock(mu_);
        calls.push_back("SetCredential " + r->provider());
        setRequests.push_back(*r);
        return answer(ctx, [&] { *out = credential; });
    }
    grpc::Status CheckCredential(grpc::ServerContext* ctx, const v1::CredentialRef* r,
                                 v1::Credential* out) override {
        std::lock_guard lock(mu_);
        calls.push_back("CheckCredential " + r->provider());
        return answer(ctx, [&] { *out = credential; });
    }
    grpc::Status DeleteCredential(grpc::ServerContext* ctx, const v1::CredentialRef* r, v1::Empty*) override {
        std::lock_guard lock(mu_);
        calls.push_back("DeleteCredential " + r->provider());
        return answer(ctx, [] {});
    }
    grpc::Status SetFeatureModel(grpc::ServerContext* ctx, const v1::FeatureModel* r,
                                 v1::FeatureModel* out) override {
        std::lock_guard lock(mu_);
        calls.push_back("SetFeatureModel " + r->feature());
        featureRequests.push_back(*r);
        // Echoes the request as the reply, so credential plays no part here.
        return answer(ctx, [&] { *out = *r; });
    }

    std::vector<std::string> received() {
        std::lock_guard lock(mu_);
        return calls;
    }

private:
    // Called with mu_ held, since it reads refusal and fill may copy credential. On a refusal fill
    // is not run and the reply message is left untouched.
    template <class Fill> grpc::Status answer(grpc::ServerContext* ctx, Fill fill) {
        if (refusal) {
            return tools::testing::daemonRefusal(ctx, refusal->code, refusal->message, "", refusal->status);
        }
        fill();
        return grpc::Status::OK;
    }
};

} // namespace corvane::app::testing
