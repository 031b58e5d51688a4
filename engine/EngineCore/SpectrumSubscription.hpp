/*
 * Describes a granted subscription as a plain value that can be compared and used as a key in
 * unordered containers. The hash starts from the identifier and folds in the other four fields,
 * the same ones equality compares.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "EngineCore/Hashing.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/SpectrumAccumulation.hpp"

namespace corvane::engine {

// What a spectrum ladder granted a subscriber.
struct SpectrumSubscription {
    StreamID id;
    std::int64_t actualBins = 0;
    double actualRate = 0;
    SpectrumAccumulation accumulation = SpectrumAccumulation::snapshot;
    std::int64_t looksPerRow = 1;

    friend bool operator==(const SpectrumSubscription&, const SpectrumSubscription&) = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::SpectrumSubscription> {
    // A field added to the struct joins the defaulted equality by itself but not this list.
    std::size_t operator()(const corvane::engine::SpectrumSubscription& s) const noexcept {
        std::size_t seed = std::hash<corvane::engine::StreamID>{}(s.id);
        corvane::engine::hashField(seed, s.actualBins);
        corvane::engine::hashField(seed, s.actualRate);
        corvane::engine::hashField(seed, s.accumulation);
        corvane::engine::hashField(seed, s.looksPerRow);
        return seed;
    }
};
