#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EngineCore/Devices/JSONValue.hpp"
#include "EngineCore/SampleFormat.hpp"

namespace corvane::engine {

// The JSON document beside a samples file: rate, centre and optional
// descriptive members.
struct IQSidecar {
    struct Anchor {
        std::int64_t hostTimeNs = 0;
        double driftPpm = 0;
        bool operator==(const Anchor&) const = default;
    };

    struct Expectation {
        struct Audio {
            std::optional<double> toneHz;
            std::optional<double> minSnrDb;
            bool operator==(const Audio&) const = default;
        };
        struct Meter {
            std::optional<double> powerDbfsMin;
            std::optional<bool> squelchOpen;
            bool operator==(const Meter&) const = default;
        };

        std::string mode;
        std::int64_t offsetHz = 0;
        std::optional<std::uint32_t> bandwidthHz;
        std::optional<Audio> audio;
        std::optional<Meter> meter;
        bool operator==(const Expectation&) const = default;
    };

    static constexpr std::uint64_t minSampleRate = 1000;
    static constexpr std::uint64_t maxSampleRate = 100'000'000;
    static constexpr std::uint64_t maxSidecarBytes = 1'048'576;

    std::string format = "cf32";
    std::uint64_t sampleRate = 0;
    std::uint64_t centerHz = 0;
    std::optional<std::uint64_t> samples;
    std::optional<std::int64_t> createdAtNs;
    std::optional<Anchor> anchor;
    std::optional<std::string> description;
    std::optional<std::string> label;
    std::optional<JSONValue> generator;
    std::optional<std::vector<Expectation>> expect;
    std::optional<std::map<std::string, std::string>> metadata;

    bool operator==(const IQSidecar&) const = default;

    // `format` lower-cased as cf32 or cu8; none for anything else.
    std::optional<SampleFormat> sampleFormat() const;
    // Throws INVALID_ARGUMENT when the sample rate is outside 1000...100000000.
    void validate(const std::string& target = "") const;

    // Reads the sidecar of the pair named by `path` (either file or the stem).
    static IQSidecar load(const std::string& path);
    // Writes to exactly `path`, atomically.
    void save(const std::string& path) const;

    // Throws INVALID_ARGUMENT "malformed sidecar: ..." with `target`.
    static IQSidecar decode(std::string_view text, const std::string& target = "");
    // Pretty-printed with sorted keys; throws std::domain_error for a value JSON
    // cannot carry.
    std::string encode() const;
};

} // namespace corvane::engine

// Hashes that agree with ==: over every field, an absent optional apart from a present one, -0 and +0 alike.
template <> struct std::hash<corvane::engine::IQSidecar::Anchor> {
    std::size_t operator()(const corvane::engine::IQSidecar::Anchor& anchor) const noexcept;
};
template <> struct std::hash<corvane::engine::IQSidecar::Expectation::Audio> {
    std::size_t operator()(const corvane::engine::IQSidecar::Expectation::Audio& audio) const noexcept;
};
template <> struct std::hash<corvane::engine::IQSidecar::Expectation::Meter> {
    std::size_t operator()(const corvane::engine::IQSidecar::Expectation::Meter& meter) const noexcept;
};
template <> struct std::hash<corvane::engine::IQSidecar::Expectation> {
    std::size_t operator()(const corvane::engine::IQSidecar::Expectation& expectation) const noexcept;
};
template <> struct std::hash<corvane::engine::IQSidecar> {
    std::size_t operator()(const corvane::engine::IQSidecar& sidecar) const noexcept;
};
