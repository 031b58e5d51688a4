// The scan hits' part of ViewIdentifier: it needs the hits and the bookmark naming, which lie above
// the text room.
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Readings/Sweep.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace corvane::app {

namespace {

// To the nearest 100 Hz, a remainder of 50 up; the last 50 Hz below the top cannot round up and
// round down instead.
uint64_t roundedHz(uint64_t hz) {
    if (hz > UINT64_MAX - 50) {
        return hz / 100 * 100;
    }
    return (hz + 50) / 100 * 100;
}

} // namespace

std::string ViewIdentifier::hitBase(const SweepHit& hit) {
    if (hit.name) {
        return slug(*hit.name);
    }
    return slug(BookmarkNaming::frequencyWords(hit.channelHz ? *hit.channelHz : roundedHz(hit.hz)));
}

std::string ViewIdentifier::hitSlug(const SweepHit& hit, std::span<const SweepHit> shown) {
    std::string base = hitBase(hit);
    std::size_t below = 0;
    for (const SweepHit& other : shown) {
        if (other.hz < hit.hz && hitBase(other) == base) {
            ++below;
        }
    }
    return ViewIdentifier::numbered(std::move(base), below);
}

std::vector<std::string> ViewIdentifier::hitSlugs(std::span<const SweepHit> hits) {
    std::vector<std::string> bases;
    bases.reserve(hits.size());
    std::unordered_map<std::string_view, std::vector<uint64_t>> groups;
    for (const SweepHit& hit : hits) {
        bases.push_back(hitBase(hit));
    }
    for (std::size_t i = 0; i < hits.size(); ++i) {
        groups[bases[i]].push_back(hits[i].hz);
    }
    for (auto& [base, frequencies] : groups) {
        std::sort(frequencies.begin(), frequencies.end());
    }
    std::vector<std::string> out;
    out.reserve(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const auto& frequencies = groups.at(bases[i]);
        // Hits of the group strictly below this one: equal frequencies share a rank.
        const auto below = static_cast<std::size_t>(
            std::lower_bound(frequencies.begin(), frequencies.end(), hits[i].hz) - frequencies.begin());
        out.push_back(ViewIdentifier::numbered(bases[i], below));
    }
    return out;
}

} // namespace corvane::app
