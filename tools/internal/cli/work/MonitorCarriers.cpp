/*
 * Turns single detections into a log of carriers, and that log into report text. MonitorLog::fold
 * matches a sighting to the nearest known carrier or makes a new one; carriers, ids and byCentre
 * describe the same set and have to stay in step. After the watch, filterMonitorCarriers picks
 * what to show and counts the rest by reason. Its result points into the log, which must therefore
 * outlive it.
 */
#include "internal/cli/work/MonitorCarriers.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/cli/work/ScanCommand.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/units/Frequency.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::tools::cli {

namespace {

uint64_t distance(uint64_t a, uint64_t b) {
    return a > b ? a - b : b - a;
}

double seconds(std::chrono::nanoseconds d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

// Sightings are counted per eighth, then divided by the rows an eighth could hold. In a 60 s watch
// a hit at 20 s falls in slice 2 (20 / 60 × 8 = 2.67), and one at 60 s would give 8, so it is
// clamped to 7. At 4 rows a second an eighth holds 30 rows, so 15 hits read 0.5. With no known
// rate, a slice with a hit reads 1.
std::array<double, 8> MonitorCarrier::activity(double watchedS, double rowsPerSecond) const {
    std::array<double, 8> counts{};
    if (watchedS <= 0) {
        return counts;
    }
    for (double t : hits) {
        if (t < 0) {
            continue;
        }
        const auto slice = std::min<long long>(7, static_cast<long long>(std::floor(t / watchedS * 8)));
        counts[static_cast<size_t>(slice)] += 1;
    }
    const double full = rowsPerSecond * watchedS / 8;
    for (double& v : counts) {
        if (v > 0) {
            v = full <= 0 ? 1 : std::min(1.0, v / full);
        }
    }
    return counts;
}

std::optional<double> MonitorCarrier::onAirSeconds() const {
    if (looksPossible == 0) {
        return std::nullopt;
    }
    return std::min(lastS - firstS, static_cast<double>(looks) / looksPossible * lastS);
}

MonitorCarrier* MonitorLog::nearest(const v1::Detection& d) {
    // No carrier's tolerance can reach past half this sighting's width, or 5 kHz.
    const uint64_t hz = d.center_hz();
    const uint64_t reach = std::max<uint64_t>(d.bandwidth_hz() / 2, 5000);
    MonitorCarrier* best = nullptr;
    uint64_t bestDiff = 0;
    for (auto it = byCentre.lower_bound(hz > reach ? hz - reach : 0); it != byCentre.end() && it->first <= hz + reach;
         ++it) {
        MonitorCarrier& c = *it->second;
        // The narrower of the two widths decides, so a wide sighting cannot claim a narrow carrier
        // far from its centre: 25 kHz against 12.5 kHz gives 6250 Hz. Below 10 kHz the 5 kHz floor
        // applies.
        const uint64_t tolerance = std::max<uint64_t>(std::min(d.bandwidth_hz(), c.bwHz) / 2, 5000);
        const uint64_t diff = distance(hz, c.centerHz);
        // Equally near: the one first sighted.
        if (diff <= tolerance &&
            (best == nullptr || diff < bestDiff || (diff == bestDiff && c.sighted < best->sighted))) {
            best = &c;
            bestDiff = diff;
        }
    }
    return best;
}

MonitorCarrier& MonitorLog::fold(const v1::Detection& d, double now) {
    if (MonitorCarrier* c = nearest(d)) {
        c->lastS = now;
        c->hits.push_back(now);
        if (d.snr_db() > c->peakSNR) {
            c->peakSNR = d.snr_db();
            if (c->centerHz != d.center_hz()) {
                // The index entry moves before centerHz changes, since the old centre is the key
                // that finds it. Carriers can share a centre, so the entry is picked by pointer.
                auto [from, to] = byCentre.equal_range(c->centerHz);
                byCentre.erase(std::find_if(from, to, [&](const auto& e) { return e.second == c; }));
                byCentre.emplace(d.center_hz(), c);
            }
            c->centerHz = d.center_hz();
            c->bwHz = d.bandwidth_hz();
        }
        c->looks = std::max(c->looks, d.looks());
        c->looksPossible = std::max(c->looksPossible, d.looks_possible());
        return *c;
    }
    std::string id = d.detection_id();
    // A detection id already holding another carrier would replace it; number this one instead.
    for (size_t n = ids.size(); id.empty() || carriers.count(id) != 0; ++n) {
        id = strf("carrier-%zu", n);
    }
    MonitorCarrier c;
    c.id = id;
    c.centerHz = d.center_hz();
    c.bwHz = d.bandwidth_hz();
    c.peakSNR = d.snr_db();
    c.looks = d.looks();
    c.looksPossible = d.looks_possible();
    c.firstS = c.lastS = now;
    c.hits.push_back(now);
    // Read before the push below, so the first carrier gets 0; nearest breaks ties by this number.
    c.sighted = ids.size();
    ids.push_back(id);
    MonitorCarrier& made = carriers.emplace(id, std::move(c)).first->second;
    byCentre.emplace(made.centerHz, &made);
    return made;
}

double MonitorLog::rowsPerSecond() const {
    double rate = 0;
    for (const auto& [id, c] : carriers) {
        if (c.lastS > 0 && c.looksPossible > 0) {
            rate = std::max(rate, c.looksPossible / c.lastS);
        }
    }
    return rate;
}

bool inWatchedRange(const v1::Detection& d, const MonitorOptions& o) {
    return d.center_hz() >= o.minHz && d.center_hz() <= o.maxHz;
}

MonitorFiltered filterMonitorCarriers(const MonitorLog& log, const MonitorOptions& o) {
    MonitorFiltered f;
    std::vector<const MonitorCarrier*> kept;
    for (const auto& id : log.ids) {
        const MonitorCarrier& c = log.carriers.at(id);
        // The tests run in this order and a carrier counts under the first that catches it, so the
        // three tallies add up to the number hidden.
        if (o.minSNR > 0 && c.peakSNR < o.minSNR) {
            ++f.weak;
        } else if (o.minHold.count() > 0 && c.lastS - c.firstS < seconds(o.minHold)) {
            ++f.brief;
        } else {
            kept.push_back(&c);
        }
    }
    if (o.skirtDb <= 0) {
        f.kept = std::move(kept);
        return f;
    }
    // Skirts are judged against every carrier that passed the first two tests, even one that is
    // itself a skirt, so the outcome does not hang on order. With the default 25 dB, a 20 dB
    // carrier 25 kHz from a 50 dB one is hidden: it is 30 dB weaker and inside the 30 kHz minimum
    // reach.
    for (const MonitorCarrier* c : kept) {
        const bool skirt = std::any_of(kept.begin(), kept.end(), [&](const MonitorCarrier* s) {
            return s != c && s->peakSNR - c->peakSNR >= o.skirtDb &&
                   distance(s->centerHz, c->centerHz) <= std::max<uint64_t>(s->bwHz, 30000);
        });
        if (skirt) {
            ++f.skirt;
        } else {
            f.kept.push_back(c);
        }
    }
    return f;
}

// 59.5 rounds to 60 before the split and so reads 1:00, not 0:60; negative input reads 0:00.
std::string mmss(double s) {
    const auto whole = static_cast<long long>(std::floor(std::max(s, 0.0) + 0.5));
    return strf("%lld:%02lld", whole / 60, whole % 60);
}

std::string monitorChannel(uint64_t hz) {
    const auto hit = bandplan::ChannelAt(hz);
    return hit && !hit->channel.Aliases.empty() ? hit->channel.Aliases.front() : "-";
}

std::string onAirCell(const MonitorCarrier& c) {
    const auto s = c.onAirSeconds();
    if (!s) {
        return "?";
    }
    return *s < 1 ? "<1" : strf("%.0f", *s);
}

std::string liveLine(const ui::Style& st, const MonitorCarrier& c, double now, const MonitorOptions& o) {
    std::string line = "  " + mmss(now) + "  " + units::FormatFrequency(c.centerHz);
    if (const std::string ch = monitorChannel(c.centerHz); ch != "-") {
        line += "  " + ch;
    }
    return line + "  " + snrInk(st, strf("%.0f dB", c.peakSNR), o.minSNR, c.peakSNR);
}

// Zero counts are left out, so with nothing hidden the result is an empty string.
std::string hiddenReasons(int weak, int brief, int skirt, const MonitorOptions& o) {
    std::vector<std::string> parts;
    if (weak != 0) {
        parts.push_back(strf("%d below %.0f dB", weak, o.minSNR));
    }
    if (brief != 0) {
        parts.push_back(strf("%d held under %s", brief, forPhrase(o.minHold).c_str()));
    }
    if (skirt != 0) {
        parts.push_back((skirt == 1 ? std::string("1 skirt") : strf("%d skirts", skirt)) +
                        " of a stronger carrier");
    }
    std::string out;
    for (const auto& p : parts) {
        out += (out.empty() ? "" : ", ") + p;
    }
    return out;
}

std::string monitorArg(const MonitorOptions& o) {
    if (!o.rangeInput.empty()) {
        return o.rangeInput;
    }
    return trimZeros(static_cast<double>(o.minHz) / 1e6) + ".." +
           trimZeros(static_cast<double>(o.maxHz) / 1e6);
}

} // namespace corvane::tools::cli
