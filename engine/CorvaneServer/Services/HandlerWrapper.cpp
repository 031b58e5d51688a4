/*
 * Gives the service handlers one way to identify the caller and to report failure. runUnary adds a
 * presence touch and goes through runHandler, which builds the client, runs the body and sends any
 * exception to failedCall.
 */
#include "CorvaneServer/Services/HandlerWrapper.hpp"

#include <string>
#include <string_view>

#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::server {

namespace {

constexpr std::string_view clientKeyPrefix = "corvane-client-";

} // namespace

ClientContext callingClient(const grpc::ServerContext& context) {
    // gRPC keeps the metadata as a multimap of lower-case keys whose repeated values stay in arrival
    // order, which is what "first non-empty value" needs.
    ClientMetadata metadata;
    for (const auto& [key, value] : context.client_metadata()) {
        // gRPC's string references need not end in a null byte, so both key and value are taken
        // with their explicit sizes.
        const std::string_view name(key.data(), key.size());
        if (name.starts_with(clientKeyPrefix))
            metadata.emplace_back(std::string(name), std::string(value.data(), value.size()));
    }
    ClientContext client = ClientContext::fromMetadata(metadata);
    if (client.id.empty())
        client.id = engine::ClientID().string();
    return client;
}

grpc::Status failedCall(grpc::ServerContext* context, std::exception_ptr error) {
    const RPCError mapped = ProtoMapping::rpcError(error);
    if (mapped.detail)
        context->AddTrailingMetadata(std::string(errorTrailerKey), *mapped.detail);
    return mapped.status();
}

grpc::Status runHandler(grpc::ServerContext* context, const HandlerBody& body) {
    try {
        // Built inside the try, so a failure while reading the metadata also becomes a mapped
        // status.
        const ClientContext client = callingClient(*context);
        body(client);
        return grpc::Status::OK;
    } catch (...) {
        return failedCall(context, std::current_exception());
    }
}

grpc::Status runUnary(SessionStore& store, grpc::ServerContext* context, const HandlerBody& body) {
    return runHandler(context, [&](const ClientContext& client) {
        // Runs inside the wrapped body, so if the touch throws, the body is skipped and the call
        // fails with the mapped status.
        store.touchUnary(client);
        body(client);
    });
}

} // namespace corvane::server
