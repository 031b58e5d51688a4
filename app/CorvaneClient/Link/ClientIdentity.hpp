#pragma once

#include "pkg/corvane/link/MetadataKeys.hpp"

#include <string>
#include <utility>
#include <vector>

namespace corvane::app {

// Who is calling, sent as three text metadata entries on every call.
struct ClientIdentity {
    std::string id;
    std::string kind;
    std::string label;

    static constexpr const char* idKey = link::kClientIdKey;
    static constexpr const char* kindKey = link::kClientKindKey;
    static constexpr const char* labelKey = link::kClientLabelKey;

    friend bool operator==(const ClientIdentity&, const ClientIdentity&) = default;

    // kind + "_" + a ULID of now.
    static ClientIdentity fresh(const std::string& kind, const std::string& label);
    // "app_" + a ULID, kind "app", the process's own name; made once per process.
    static const ClientIdentity& process();
    // The app's own: "app_" + a ULID of now, kind "app", label "Corvane".
    static ClientIdentity app();

    // The three entries in the order id, kind, label, each value made printable: gRPC refuses
    // any other text metadata.
    std::vector<std::pair<std::string, std::string>> metadata() const;
};

} // namespace corvane::app
