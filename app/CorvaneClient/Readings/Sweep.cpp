/*
 * Turns a band into a scan request, and the job and scan that come back into something to show.
 * The request carries span, one stretch with any gaps between a group's members included;
 * SweepResult filters by ranges, which keeps the members apart, so detections in the gaps drop
 * out. SweepOutcome::from joins the two ends, choosing by job state and building a SweepResult
 * once a completed job's scan is at hand. Parts are resolved by name on each call, so the request
 * and its result need the same list of bands.
 */
#include "CorvaneClient/Readings/Sweep.hpp"

#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "CorvaneClient/Text/TextCase.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

constexpr std::string_view kScanPrefix = "corv://scans/";

// Makes names compare without regard to case or spaces: "VHF Marine" and "vhfmarine" give the same
// key.
std::string normalised(std::string_view text) {
    std::string out = lowerCased(text);
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    return out;
}

// Each part takes the first band whose name or alias matches, and a part that matches none is
// dropped. The pointers lead into bands, which must outlive them unchanged.
std::vector<const Band*> resolvedParts(const Band& band, const std::vector<Band>& bands) {
    std::vector<const Band*> out;
    for (const auto& part : band.parts) {
        const std::string key = normalised(part);
        for (const auto& b : bands) {
            bool named = normalised(b.name) == key;
            for (const auto& alias : b.aliases) {
                named = named || normalised(alias) == key;
            }
            if (named) {
                out.push_back(&b);
                break;
            }
        }
    }
    return out;
}

// Empty pieces are skipped, so doubled separators do no harm: "3//8" cut at '/' gives "3" and "8".
// The pieces are views into text and last only as long as it does.
std::vector<std::string_view> pieces(std::string_view text, char at) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(at, start), text.size());
        if (end > start) {
            out.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// A decimal with an optional sign and nothing else, in the signed 64-bit range.
std::optional<int64_t> integer(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes a minus but no plus, so the plus is removed by hand; without this test
        // "+-5" would then read as -5.
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end pointer must reach the end of the text, or "12a" would pass as 12.
    if (text.empty() || r.ec != std::errc{} || r.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

} // namespace

HzRange Sweep::span(const Band& band, const std::vector<Band>& bands) {
    const auto parts = resolvedParts(band, bands);
    if (!parts.empty()) {
        // Starting from the opposite extremes lets the first member set both edges. Members at 118
        // to 137 MHz and 225 to 400 MHz give 118 to 400 MHz.
        uint64_t lo = UINT64_MAX;
        uint64_t hi = 0;
        for (const Band* b : parts) {
            lo = std::min(lo, b->minHz);
            hi = std::max(hi, b->maxHz);
        }
        if (hi >= lo) {
            return {lo, hi};
        }
    }
    return {band.minHz, band.maxHz};
}

std::vector<HzRange> Sweep::ranges(const Band& band, const std::vector<Band>& bands) {
    std::vector<HzRange> out;
    for (const Band* b : resolvedParts(band, bands)) {
        out.push_back({b->minHz, b->maxHz});
    }
    if (out.empty()) {
        out.push_back({band.minHz, band.maxHz});
    }
    return out;
}

v1::ScanConfig Sweep::config(const Band& band, const std::vector<Band>& bands, const std::string& deviceID) {
    const HzRange s = span(band, bands);
    v1::ScanConfig config;
    config.mutable_range()->set_min_hz(s.lower);
    config.mutable_range()->set_max_hz(s.upper);
    config.set_once(true);
    config.set_take_over(true);
    config.set_device_id(deviceID);
    return config;
}

v1::StartJobRequest Sweep::request(const Band& band, const std::vector<Band>& bands,
                                   const std::string& deviceID) {
    v1::StartJobRequest request;
    *request.mutable_scan() = config(band, bands, deviceID);
    return request;
}

std::optional<std::string> Sweep::scanID(const v1::Job& job) {
    for (const auto& uri : job.result_uris()) {
        // Strictly longer than the prefix, so a URI without an id is passed over and a returned id
        // is not empty.
        if (uri.size() > kScanPrefix.size() &&
            std::string_view(uri).substr(0, kScanPrefix.size()) == kScanPrefix) {
            return uri.substr(kScanPrefix.size());
        }
    }
    return std::nullopt;
}

SweepProgress::SweepProgress(std::string statusDetail) : detail(std::move(statusDetail)) {
    // The pieces view the member detail, as the parameter has been moved from by now. "step 3/12,
    // 2 found" splits into "step", "3/12,", "2" and "found", which gives step 3, steps 12 and
    // found 2.
    const auto w = pieces(detail, ' ');
    if (w.size() == 3 && w[0] == "sweeping" && (w[2] == "steps" || w[2] == "step")) {
        steps = integer(w[1]);
        return;
    }
    if (w.size() != 4 || w[0] != "step" || w[3] != "found") {
        return;
    }
    const auto fraction = pieces(w[1], '/');
    if (fraction.size() != 2) {
        return;
    }
    std::string_view total = fraction[1];
    // The comma after the total is still attached, and integer would refuse "12,".
    while (!total.empty() && total.front() == ',') {
        total.remove_prefix(1);
    }
    while (!total.empty() && total.back() == ',') {
        total.remove_suffix(1);
    }
    const auto i = integer(fraction[0]);
    const auto n = integer(total);
    const auto k = integer(w[2]);
    // All three or none: one unreadable number leaves them all unset, and words then falls back to
    // the detail text.
    if (i && n && k) {
        step = i;
        steps = n;
        found = k;
    }
}

std::string SweepProgress::words(const Band& band) const {
    if (!steps) {
        return detail;
    }
    return "Sweeping " + band.name + ", " + (*steps == 1 ? "1 step" : std::to_string(*steps) + " steps") +
           "\u2026";
}

uint64_t SweepHit::tuneHz() const {
    // Integer division cuts off, so adding 50 first rounds to the nearest hundred: 145,512,549
    // becomes 145,512,500 and 145,512,550 becomes 145,512,600.
    return channelHz ? *channelHz : (hz + 50) / 100 * 100;
}

std::string SweepHit::label() const {
    return name ? *name : BookmarkNaming::frequencyWords(tuneHz());
}

SweepResult::SweepResult(const v1::Scan& scan, const Band& band, const std::vector<Band>& bands) {
    const auto within = Sweep::ranges(band, bands);
    std::vector<const v1::Detection*> kept;
    for (const auto& d : scan.detections()) {
        // Both edges count as inside, and a detection within several ranges is still kept once.
        if (std::any_of(within.begin(), within.end(), [&](const HzRange& r) {
                return r.lower <= d.center_hz() && d.center_hz() <= r.upper;
            })) {
            kept.push_back(&d);
        }
    }
    // Stable, so detections of equal strength stay in the scan's order.
    std::stable_sort(kept.begin(), kept.end(), [](const v1::Detection* a, const v1::Detection* b) {
        return a->snr_db() > b->snr_db();
    });
    for (const v1::Detection* d : kept) {
        SweepHit hit{d->center_hz(), d->snr_db(), d->bandwidth_hz(), d->looks(), d->looks_possible(), {}, {}};
        // Name and frequency are set together, so a hit labelled with a channel also tunes to that
        // channel's own frequency rather than the measured one.
        if (const auto plan = Plans::channel(d->center_hz(), bands)) {
            hit.name = plan->channel->name;
            hit.channelHz = plan->channel->hz;
        }
        hits.push_back(std::move(hit));
    }
    if (scan.has_covered() && scan.covered().min_hz() < scan.covered().max_hz()) {
        covered = HzRange{scan.covered().min_hz(), scan.covered().max_hz()};
    }
}

std::optional<std::string> SweepResult::coverageWords(const Band& band,
                                                      const std::vector<Band>& bands) const {
    if (!covered) {
        return std::nullopt;
    }
    const HzRange s = Sweep::span(band, bands);
    // The 1000 Hz is added on either side rather than subtracted, as an unsigned edge below 1000
    // would wrap. Asked for 144 to 146 MHz, a scan of 144.001 to 145.999 MHz counts as complete,
    // and one ending at 145.998 MHz gets the words.
    if (covered->lower <= s.lower + 1000 && covered->upper + 1000 >= s.upper) {
        return std::nullopt;
    }
    const auto f = BookmarkNaming::frequencyWords;
    return "covered " + f(covered->lower) + " to " + f(covered->upper) + " of the " + f(s.lower) + " to " +
           f(s.upper) + " asked for";
}

std::optional<SweepOutcome> SweepOutcome::from(const v1::Job& job, const std::optional<v1::Scan>& scan,
                                               const Band& band, const std::vector<Band>& bands) {
    switch (job.state()) {
    case v1::RUNNING:
    case v1::DEGRADED:
        return SweepOutcome{Running{SweepProgress(job.status_detail())}};
    case v1::COMPLETED: {
        // A completed job whose scan has not been supplied yields no outcome, so the caller has to
        // pass the scan to get Found or Empty.
        if (!scan) {
            return std::nullopt;
        }
        SweepResult result(*scan, band, bands);
        // Tested before the move, which would leave hits unspecified. Empty keeps the result too,
        // so its coverage can still be worded.
        if (result.hits.empty()) {
            return SweepOutcome{Empty{std::move(result)}};
        }
        return SweepOutcome{Found{std::move(result)}};
    }
    case v1::CANCELLED:
        return SweepOutcome{Cancelled{}};
    case v1::FAILED: {
        // The first text that isn't empty wins, from the status detail to the error's message and
        // then its code. An unset error reads as empty strings in protobuf, so it needs no test of
        // its own.
        for (const std::string* why : {&job.status_detail(), &job.error().message(), &job.error().code()}) {
            if (!why->empty()) {
                return SweepOutcome{Failed{*why}};
            }
        }
        return SweepOutcome{Failed{""}};
    }
    default:
        return std::nullopt;
    }
}

} // namespace corvane::app
