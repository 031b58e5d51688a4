#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/v1/common.pb.h"

namespace corvane::server {

// Request metadata as the RPC front hands it over: lower-case keys, repeated keys in arrival order.
using ClientMetadata = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view clientIDKey = "corvane-client-id";
inline constexpr std::string_view clientKindKey = "corvane-client-kind";
inline constexpr std::string_view clientLabelKey = "corvane-client-label";

// Who caused a change: copied freely, never shared by reference. Every session operation takes the
// caller explicitly; there is no "current client" per thread.
struct ClientContext {
    std::string id;    // "app_<ULID>", "cli_<ULID>" or "daemon"
    std::string kind;  // "app", "cli", "mcp", "job", "daemon", "unknown" by convention; never checked
    std::string label; // for people; may be empty

    // The daemon's own work: start-up, timers, reaping, shutdown, anchor and playback-end events.
    static ClientContext daemon();

    // The context of one request; never fails. id and kind take the first non-empty value of their
    // key, kind falling back to "unknown"; label takes the first value even when it is empty.
    // Without a usable id the id stays empty: the RPC handler wrapper, which builds the context once
    // per call, mints a fresh `cli_` identifier for it.
    static ClientContext fromMetadata(const ClientMetadata& metadata);

    // client_id, kind and label, copied.
    corvane::v1::ClientInfo clientInfo() const;

    friend bool operator==(const ClientContext&, const ClientContext&) = default;
};

} // namespace corvane::server

template <> struct std::hash<corvane::server::ClientContext> {
    // Covers id, kind and label, in that order.
    std::size_t operator()(const corvane::server::ClientContext& context) const noexcept;
};
