/*
 * Builds the identity of whoever makes a call, either fixed for the daemon or picked out of
 * request metadata, and turns it into a protobuf message or a hash. Keys are compared exactly, so
 * the lookup relies on the lower-case keys that the metadata type promises.
 */
#include "CorvaneServer/ClientContext.hpp"

#include <optional>

#include "EngineCore/Hashing.hpp"

namespace corvane::server {

namespace {

// The first value of `key`, skipping empty ones when asked to.
std::optional<std::string> firstValue(const ClientMetadata& metadata, std::string_view key, bool skipEmpty) {
    // With skipEmpty, an id sent as "" and then as "cli_7" gives "cli_7"; without it the empty
    // first value wins.
    for (const auto& [name, value] : metadata) {
        if (name != key || (skipEmpty && value.empty()))
            continue;
        return value;
    }
    return std::nullopt;
}

} // namespace

ClientContext ClientContext::daemon() {
    return ClientContext{"daemon", "daemon", "corvaned"};
}

ClientContext ClientContext::fromMetadata(const ClientMetadata& metadata) {
    ClientContext context;
    context.id = firstValue(metadata, clientIDKey, true).value_or("");
    context.kind = firstValue(metadata, clientKindKey, true).value_or("unknown");
    context.label = firstValue(metadata, clientLabelKey, false).value_or("");
    return context;
}

corvane::v1::ClientInfo ClientContext::clientInfo() const {
    corvane::v1::ClientInfo info;
    info.set_client_id(id);
    info.set_kind(kind);
    info.set_label(label);
    return info;
}

} // namespace corvane::server

std::size_t std::hash<corvane::server::ClientContext>::operator()(
    const corvane::server::ClientContext& context) const noexcept {
    using corvane::engine::hashField;
    // Equal contexts must hash alike, so hash no field that == does not compare.
    std::size_t seed = std::hash<std::string>{}(context.id);
    hashField(seed, context.kind);
    hashField(seed, context.label);
    return seed;
}
