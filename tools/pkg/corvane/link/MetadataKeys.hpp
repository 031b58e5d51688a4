#pragma once

namespace corvane::link {

// The request-metadata keys of a client's identity, sent as text on every call.
inline constexpr const char* kClientIdKey = "corvane-client-id";
inline constexpr const char* kClientKindKey = "corvane-client-kind";
inline constexpr const char* kClientLabelKey = "corvane-client-label";

// The binary trailer holding the daemon's ErrorDetail.
inline constexpr const char* kErrorTrailerKey = "corvane-error-bin";

} // namespace corvane::link
