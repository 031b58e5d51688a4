#pragma once

#include <memory>

#include <grpcpp/support/server_interceptor.h>
#include <spdlog/logger.h>

namespace corvane::server {

// The server's one interceptor. A synchronous handler cannot receive values from it, so handlers build
// their ClientContext themselves; this only logs each call's method and the caller's three client keys
// at trace level on "corvane.daemon". It holds nothing between calls and rejects no one.
class ClientContextInterceptor : public grpc::experimental::Interceptor {
public:
    ClientContextInterceptor(const char* method, std::shared_ptr<spdlog::logger> log);

    void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override;

private:
    const char* method_;
    std::shared_ptr<spdlog::logger> log_;
};

// Registered once with the server; makes an interceptor only for calls that will be logged.
class ClientContextInterceptorFactory : public grpc::experimental::ServerInterceptorFactoryInterface {
public:
    ClientContextInterceptorFactory();

    grpc::experimental::Interceptor*
    CreateServerInterceptor(grpc::experimental::ServerRpcInfo* info) override;

private:
    std::shared_ptr<spdlog::logger> log_;
};

} // namespace corvane::server
