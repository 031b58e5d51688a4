#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <grpcpp/support/status.h>

namespace corvane::server {

// The binary trailing-metadata key that carries a failed call's ErrorDetail.
inline constexpr std::string_view errorTrailerKey = "corvane-error-bin";

// How a failed call ends: what the handler wrapper turns into the call's status and trailer. A handler
// may also throw one; mapping it again returns it unchanged.
struct RPCError {
    grpc::StatusCode code = grpc::StatusCode::INTERNAL;
    std::string message;               // "<code>: <message>"
    std::optional<std::string> detail; // serialized corvane.v1.ErrorDetail; none when it could not be encoded

    grpc::Status status() const { return grpc::Status(code, message); }

    friend bool operator==(const RPCError&, const RPCError&) = default;
};

} // namespace corvane::server
