#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "EngineCore/ULID.hpp"

namespace corvane::engine {

namespace detail {
// The ULID of "<prefix>_<ULID>"; nothing when the prefix or the ULID does not match.
std::optional<ULID> parsePrefixed(std::string_view text, std::string_view prefix) noexcept;
} // namespace detail

// The fixed prefix of a typed identifier, as a template argument ("dev", "cap" ...).
template <std::size_t N> struct IDPrefix {
    char text[N]{};
    constexpr IDPrefix(const char (&literal)[N]) noexcept {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = literal[i];
    }
    constexpr std::string_view view() const noexcept { return std::string_view(text, N - 1); }
};

// A typed identifier: a fixed prefix, "_" and a ULID. Distinct types cannot be mixed up; they compare
// and hash by their ULID and are deliberately not ordered (sort by text where a list needs an order).
template <IDPrefix Prefix> class PrefixedID {
public:
    static constexpr std::string_view prefix = Prefix.view();

    // A new identifier with a fresh ULID.
    PrefixedID() = default;
    explicit constexpr PrefixedID(const ULID& ulid) noexcept : ulid_(ulid) {}

    const ULID& ulid() const noexcept { return ulid_; }

    std::string string() const {
        std::string text;
        text.reserve(prefix.size() + 27);
        text.append(prefix);
        text.push_back('_');
        text.append(ulid_.string());
        return text;
    }
    std::string description() const { return string(); }

    // Needs the exact prefix and "_" (case-sensitive); the ULID part may be lower case.
    static std::optional<PrefixedID> fromString(std::string_view text) noexcept {
        auto ulid = detail::parsePrefixed(text, prefix);
        if (!ulid)
            return std::nullopt;
        return PrefixedID(*ulid);
    }

    friend constexpr bool operator==(const PrefixedID&, const PrefixedID&) noexcept = default;

private:
    ULID ulid_;
};

template <IDPrefix Prefix> std::ostream& operator<<(std::ostream& out, const PrefixedID<Prefix>& id) {
    return out << id.string();
}

using DeviceID = PrefixedID<"dev">;
using CaptureID = PrefixedID<"cap">;
using ChannelID = PrefixedID<"chan">;
using SinkID = PrefixedID<"sink">;
using JobID = PrefixedID<"job">;
using ScanID = PrefixedID<"scan">;
using StreamID = PrefixedID<"strm">;
using ClientID = PrefixedID<"cli">;
using PlaybackID = PrefixedID<"pb">;

namespace detail {
// The JSON string of a typed identifier; throws DecodingError "invalid <prefix> id <text>".
ULID prefixedULIDFromJSON(const nlohmann::json& j, std::string_view prefix);
void stringToJSON(nlohmann::json& j, const std::string& text);
} // namespace detail

} // namespace corvane::engine

template <corvane::engine::IDPrefix Prefix> struct std::hash<corvane::engine::PrefixedID<Prefix>> {
    std::size_t operator()(const corvane::engine::PrefixedID<Prefix>& id) const noexcept {
        return std::hash<corvane::engine::ULID>{}(id.ulid());
    }
};

namespace nlohmann {
template <corvane::engine::IDPrefix Prefix> struct adl_serializer<corvane::engine::PrefixedID<Prefix>> {
    static void to_json(json& j, const corvane::engine::PrefixedID<Prefix>& id) {
        corvane::engine::detail::stringToJSON(j, id.string());
    }
    static corvane::engine::PrefixedID<Prefix> from_json(const json& j) {
        return corvane::engine::PrefixedID<Prefix>(
            corvane::engine::detail::prefixedULIDFromJSON(j, Prefix.view()));
    }
};
} // namespace nlohmann
