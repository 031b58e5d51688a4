/*
 * Adds the client identity's metadata to outgoing gRPC calls: the factory prepares the entries
 * once, and each interceptor it creates reads them through a pointer.
 */
#include "CorvaneClient/Link/IdentityInterceptor.hpp"

#include <utility>
#include <vector>

namespace corvane::app {

namespace {

class IdentityInterceptor : public grpc::experimental::Interceptor {
public:
    explicit IdentityInterceptor(const std::vector<std::pair<std::string, std::string>>* entries)
        : entries_(entries) {}

    void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override {
        // gRPC calls this at several points of a call; entries can only be added before the
        // initial metadata is sent.
        if (methods->QueryInterceptionHookPoint(
                grpc::experimental::InterceptionHookPoints::PRE_SEND_INITIAL_METADATA)) {
            auto* metadata = methods->GetSendInitialMetadata();
            for (const auto& [key, value] : *entries_) {
                metadata->emplace(key, value);
            }
        }
        // Needed at every hook point, as the call's batch waits until it is told to go on.
        methods->Proceed();
    }

private:
    const std::vector<std::pair<std::string, std::string>>* entries_;
};

} // namespace

IdentityInterceptorFactory::IdentityInterceptorFactory(const ClientIdentity& identity)
    : entries_(identity.metadata()) {}

grpc::experimental::Interceptor*
IdentityInterceptorFactory::CreateClientInterceptor(grpc::experimental::ClientRpcInfo*) {
    // The channel owns the factory and outlives its calls, so each call points at one prepared list.
    return new IdentityInterceptor(&entries_);
}

} // namespace corvane::app
