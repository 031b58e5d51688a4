#pragma once

#include "CorvaneClient/Link/ClientIdentity.hpp"

#include <grpcpp/support/client_interceptor.h>

#include <string>
#include <utility>
#include <vector>

namespace corvane::app {

// Appends the identity's three entries to every call's request metadata, after the caller's own.
class IdentityInterceptorFactory : public grpc::experimental::ClientInterceptorFactoryInterface {
public:
    explicit IdentityInterceptorFactory(const ClientIdentity& identity);
    grpc::experimental::Interceptor*
    CreateClientInterceptor(grpc::experimental::ClientRpcInfo* info) override;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

} // namespace corvane::app
