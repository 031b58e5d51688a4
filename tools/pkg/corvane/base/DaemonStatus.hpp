#pragma once

#include "pkg/corvane/base/Error.hpp"
#include "pkg/corvane/link/MetadataKeys.hpp"

#include <grpcpp/support/status.h>
#include <grpcpp/support/string_ref.h>

#include <map>
#include <string>

namespace corvane::tools {

using TrailerMetadata = std::multimap<grpc::string_ref, grpc::string_ref>;

inline constexpr const char* kErrorTrailerKey = link::kErrorTrailerKey;

// The daemon error rebuilt from a failed status: the corvane-error-bin trailer first, then an
// ErrorDetail among the status details, then the "CODE: message" form of the status message, then
// the word of the status code. None for an ok status.
MaybeError FromStatusWithTrailer(const grpc::Status& status, const TrailerMetadata* trailer);
MaybeError FromStatus(const grpc::Status& status);

// An error that holds no status: its daemon error if it has one, else CANCELED, DEADLINE_EXCEEDED
// or UNKNOWN with a status made here.
Error FromError(const Error& error);

// The word of an RPC status code ("UNAVAILABLE", "FAILEDPRECONDITION", "CODE(17)").
std::string codeForGRPC(int code);
// The RPC status code a server sends for a daemon code word.
grpc::StatusCode GRPCCode(const std::string& word);

// What a server sends for this error: code from GRPCCode, message "CODE: message".
grpc::Status ToStatus(const DaemonError& error);
// The single trailer pair corvane-error-bin with the encoded ErrorDetail.
std::multimap<std::string, std::string> Trailer(const DaemonError& error);

} // namespace corvane::tools
