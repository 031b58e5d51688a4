/*
 * Turns demodulated header frames into one DecodeRecord per alert. Frames arrive through the
 * callback in feed, which queues them in pending_, has vote settle a text, parses that with
 * parseHeader and hands alertRecord's result to the sink. lastKey_ and lastEnd_ remember the
 * written alert between calls, so that further copies are dropped. Positions and time limits count
 * samples of audio, while now_ serves only to choose the header's year.
 */
#include "pkg/decoders/same/SameDecoder.hpp"

#include <algorithm>
#include <chrono>
#include <variant>

#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/same/Header.hpp"
#include "pkg/plugin/Manifest.hpp"
#include "pkg/plugin/Text.hpp"

namespace corvane::tools::same {

namespace {

std::int64_t systemNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

namespace {

// Sets no capture time: feed merges this into a record already stamped, and anything set here
// would override the stamp's value. `text` is the voted header, not one copy's own bytes.
v1::DecodeRecord alertRecord(const Message& m, const std::string& text) {
    v1::DecodeRecord record;
    record.set_protocol("same");
    record.set_kind("alert");
    record.set_device_id(m.callsign);
    record.set_raw(text);
    record.mutable_validity()->set_start_ns(m.startNs);
    record.mutable_validity()->set_end_ns(m.endNs);
    auto& fields = *record.mutable_fields();
    fields["org"].set_text(m.org);
    fields["event"].set_text(m.event);
    fields["event_name"].set_text(m.eventName);
    fields["fips"].set_text(m.fipsList());
    fields["fips_raw"].set_text(m.rawList());
    fields["callsign"].set_text(m.callsign);
    fields["purge"].set_text(m.purge);
    fields["issued"].set_text(m.issued);
    return record;
}

// The header the copies settle byte by byte, or "" where some byte has no two copies agreeing
// before the header's end (its third dash after the '+', as the demodulator frames it).
std::string vote(const std::vector<const std::string*>& copies) {
    std::string header;
    bool plus = false;
    int dashes = 0;
    // The loop needs no upper bound: once fewer than two copies reach position i, no pair is found
    // and it returns "".
    for (std::size_t i = 0;; ++i) {
        char settled = 0;
        bool found = false;
        for (std::size_t a = 0; a < copies.size() && !found; ++a) {
            // A shorter copy just sits out the positions it lacks, which also keeps the index in
            // range.
            if (i >= copies[a]->size()) {
                continue;
            }
            for (std::size_t b = a + 1; b < copies.size(); ++b) {
                if (i < copies[b]->size() && (*copies[b])[i] == (*copies[a])[i]) {
                    settled = (*copies[a])[i];
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            return {};
        }
        header += settled;
        if (settled == '+') {
            plus = true;
        } else if (settled == '-' && plus && ++dashes == 3) {
            return header;
        }
    }
}

} // namespace

// An empty Clock falls back to the system's; the tests pass a fixed one so that the chosen year
// doesn't depend on the day they run.
SameDecoder::SameDecoder(std::uint32_t rate, Clock now)
    : dem_(rate), clock_(rate), now_(now ? std::move(now) : Clock(systemNow)) {}

void SameDecoder::start(const v1::StreamDescriptor& descriptor) {
    clock_.start(descriptor);
}

void SameDecoder::feed(std::span<const float> samples, const v1::SampleTime* at, const v1::Gap* gap,
                       const plugin::RecordSink& sink) {
    // Copies from either side of a gap must not vote together. lastEnd_ can stay as it is, since
    // it is consulted only when lastKey_ is not empty or equals a key, and a key contains '|'.
    if (gap != nullptr) {
        dem_.reset();
        lastKey_.clear();
        pending_.clear();
    }
    // Must be read before dem_.feed, as frame.end - base is the frame's offset from the start of
    // this block.
    const std::int64_t base = dem_.index();
    const std::int64_t tenSeconds = static_cast<std::int64_t>(10 * clock_.rate());
    dem_.feed(samples, [&](const Frame& frame) {
        if (!frame.header) {
            lastKey_.clear();
            pending_.clear();
            return;
        }
        // Originator, purge time and the first digit of a location are left out, so headers that
        // differ only there count as the same alert.
        const auto keyOf = [](const Message& m) {
            return m.event + "|" + m.issued + "|" + m.callsign + "|" + m.fipsList();
        };
        // A further copy of the header just written.
        if (!frame.partial && !lastKey_.empty() && frame.end - lastEnd_ < tenSeconds) {
            const auto parsed = parseHeader(frame.text, now_());
            if (const auto* m = std::get_if<Message>(&parsed); m != nullptr && keyOf(*m) == lastKey_) {
                lastEnd_ = frame.end;
                return;
            }
        }
        // Stale copies go first, then the oldest if three remain, so a fourth unsettled copy votes
        // with the two before it.
        std::erase_if(pending_, [&](const Pending& p) { return frame.end - p.end >= tenSeconds; });
        if (pending_.size() == kPendingCopies) {
            pending_.erase(pending_.begin());
        }
        pending_.push_back(Pending{frame.text, frame.end, {}});
        // Stamped now, because `at` belongs to this block and the record may be written several
        // calls later.
        clock_.stamp(pending_.back().stamp, at, frame.end - base);
        // One copy with a flipped bit still parses (TOR as TOB, another county); two copies must
        // agree to the byte, and of three, two on each byte.
        std::vector<const std::string*> copies;
        for (const auto& p : pending_) {
            copies.push_back(&p.text);
        }
        const std::string header = pending_.size() < 2 ? std::string() : vote(copies);
        if (header.empty()) {
            return;
        }
        const auto parsed = parseHeader(header, now_());
        const auto* m = std::get_if<Message>(&parsed);
        // pending_ is kept on failure, so that a later copy can still outvote the bad bytes.
        if (m == nullptr) {
            return;
        }
        const std::string key = keyOf(*m);
        // Catches what the early test lets through: cut-short or damaged copies that together
        // settle to the header already written.
        if (key == lastKey_ && frame.end - lastEnd_ < tenSeconds) {
            lastEnd_ = frame.end;
            pending_.clear();
            return;
        }
        // Stamped where the first copy that reads the header whole ended, else the first copy.
        const auto whole = std::find_if(pending_.begin(), pending_.end(),
                                        [&](const Pending& p) { return p.text.starts_with(header); });
        v1::DecodeRecord record = (whole != pending_.end() ? *whole : pending_.front()).stamp;
        // MergeFrom adds the alert's fields and leaves those of the stamp that alertRecord doesn't
        // set.
        record.MergeFrom(alertRecord(*m, header));
        lastKey_ = key;
        lastEnd_ = frame.end;
        sink(record);
        pending_.clear();
    });
}

v1::DecoderManifest sameManifest() {
    v1::DecoderManifest m;
    m.set_name("same");
    m.set_version("0.1.0");
    m.set_description("SAME/EAS alert headers on NOAA weather radio, AFSK at 520.83 baud");
    m.set_license("Apache-2.0");
    plugin::setNfmAudioRecipe(m,
                              {162400000, 162425000, 162450000, 162475000, 162500000, 162525000, 162550000},
                              15000, v1::TAP_AUDIO);
    using v1::TEXT;
    // These names must match the keys in alertRecord; both are plain strings, so the compiler
    // won't notice a mismatch.
    plugin::addFieldHint(m, "org", TEXT, "", "originator: EAS, WXR, CIV or PEP");
    plugin::addFieldHint(m, "event", TEXT, "", "three-letter SAME event code, e.g. TOR, RWT");
    plugin::addFieldHint(m, "event_name", TEXT, "", "human name for the event code");
    plugin::addFieldHint(m, "fips", TEXT, "", "affected counties as five-digit FIPS codes, comma-separated");
    plugin::addFieldHint(m, "fips_raw", TEXT, "",
                         "location codes as the raw six-digit PSSCCC, comma-separated");
    plugin::addFieldHint(m, "callsign", TEXT, "", "the sending station's id, same as device_id");
    plugin::addFieldHint(m, "purge", TEXT, "", "how long the alert is valid, HHMM");
    plugin::addFieldHint(m, "issued", TEXT, "", "issue time as day-of-year and UTC time, JJJHHMM");
    m.set_executable("corvdec-same");
    return m;
}

} // namespace corvane::tools::same
