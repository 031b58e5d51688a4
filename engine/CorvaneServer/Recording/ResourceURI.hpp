#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::server {

// A parsed corv:// resource URI: corv://recordings/<job id>[/<part>], corv://records/<job id> or
// corv://scans/<scan id>. Any id text without "/" is accepted, the empty one included; the stores
// decide whether it exists.
struct ResourceURI {
    enum class Kind { recording, records, scan };

    Kind kind = Kind::recording;
    std::string id;
    std::optional<std::int64_t> part; // recordings only; at least 1

    // Nothing for any other text; never throws.
    static std::optional<ResourceURI> parse(std::string_view text);

    friend bool operator==(const ResourceURI&, const ResourceURI&) = default;
};

// "corv://recordings/<job id>", and with "/<part>" when one is given.
std::string recordingURI(std::string_view jobID, std::optional<std::int64_t> part = std::nullopt);

} // namespace corvane::server
