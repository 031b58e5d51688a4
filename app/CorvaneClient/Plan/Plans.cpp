/*
 * Finds plan channels by frequency or by text. channel does the nearest search that name and
 * rowLabel build on, while resolve and resolveGlobal compare normalised keys. A PlanHit points
 * into the caller's band list, so that list must outlive it and stay unchanged.
 */
#include "CorvaneClient/Plan/Plans.hpp"

#include "CorvaneClient/Text/TextCase.hpp"

#include <algorithm>

namespace corvane::app {

namespace {

uint64_t distance(uint64_t a, uint64_t b) {
    // The larger comes first because an unsigned difference would wrap.
    return a > b ? a - b : b - a;
}

template <class Key> bool answersTo(const PlanChannel& c, const std::string& key, Key keyOf) {
    // keyOf must be the function that made key, or equal names could fail to match.
    return keyOf(c.name) == key ||
           std::any_of(c.aliases.begin(), c.aliases.end(), [&](const auto& a) { return keyOf(a) == key; });
}

} // namespace

std::optional<PlanHit> Plans::channel(uint64_t atHz, const std::vector<Band>& bands) {
    PlanHit best;
    uint64_t bound = toleranceHz;
    auto visit = [&](const Band& band) {
        for (const PlanChannel& c : band.channels) {
            const uint64_t d = distance(c.hz, atHz);
            // The bound itself only while nothing nearer was found.
            if (d < bound || (best.channel == nullptr && d == bound)) {
                best = {&band, &c};
                bound = d;
            }
        }
    };
    for (const Band& b : bands) {
        if (!b.isGroup()) {
            visit(b);
        }
    }
    // A group's channel still wins when strictly nearer: 2000 away beats a plain band's 3000.
    for (const Band& b : bands) {
        if (b.isGroup()) {
            visit(b);
        }
    }
    if (best.channel == nullptr) {
        return std::nullopt;
    }
    return best;
}

std::optional<std::string> Plans::name(uint64_t atHz, const std::vector<Band>& bands) {
    if (const auto hit = channel(atHz, bands)) {
        return hit->channel->name;
    }
    return std::nullopt;
}

std::optional<std::string> Plans::rowLabel(uint64_t atHz, const std::vector<Band>& bands) {
    const auto hit = channel(atHz, bands);
    if (!hit) {
        return std::nullopt;
    }
    const uint64_t d = distance(hit->channel->hz, atHz);
    if (d == 0) {
        return hit->channel->name;
    }
    const uint64_t width = hit->band->bandwidthOf(*hit->channel);
    // Tests d against half the width without dividing: a width of 12500 covers an offset of 6000,
    // a width of 10000 does not.
    if (width >= 2 * d) {
        return "\u2248 " + hit->channel->name;
    }
    return std::nullopt;
}

std::vector<PlanChannel> Plans::ticks(const Band& band, const std::vector<Band>& bands) {
    const auto& plan = band.plan(bands);
    std::vector<PlanChannel> out;
    // Counts the whole plan before filtering, so 25 channels give no ticks even if only three lie
    // inside the band.
    if (plan.size() > tickLimit) {
        return out;
    }
    for (const auto& c : plan) {
        if (band.contains(c.hz)) {
            out.push_back(c);
        }
    }
    return out;
}

const PlanChannel* Plans::resolve(std::string_view text, const Band& band, const std::vector<Band>& bands) {
    // The same key form is applied to names and aliases, so "07" finds a channel named "7" or
    // "007".
    const std::string key = channelKey(text);
    if (key.empty()) {
        return nullptr;
    }
    for (const auto& c : band.plan(bands)) {
        if (answersTo(c, key, channelKey)) {
            return &c;
        }
    }
    return nullptr;
}

std::optional<PlanHit> Plans::resolveGlobal(std::string_view text, const std::vector<Band>& bands) {
    const std::string key = presetKey(text);
    // So "12" gives none even when a channel bears that name, while "12a" is searched for; the
    // first match in list order is returned.
    if (key.empty() || std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    for (const Band& b : bands) {
        for (const auto& c : b.channels) {
            if (answersTo(c, key, presetKey)) {
                return PlanHit{&b, &c};
            }
        }
    }
    return std::nullopt;
}

std::string Plans::presetKey(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return lowerCased(text.substr(first, last - first + 1));
}

std::string Plans::channelKey(std::string_view text) {
    std::string key = presetKey(text);
    size_t drop = 0;
    // The size test keeps the last character, so "000" becomes "0", and it ensures that key[drop +
    // 1] exists.
    while (key.size() - drop > 1 && key[drop] == '0' && key[drop + 1] >= '0' && key[drop + 1] <= '9') {
        ++drop;
    }
    return key.substr(drop);
}

} // namespace corvane::app
