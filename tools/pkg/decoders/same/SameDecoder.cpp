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

} // namespace

SameDecoder::SameDecoder(std::uint32_t rate, Clock now)
    : dem_(rate), clock_(rate), now_(now ? std::move(now) : Clock(systemNow)) {}

void SameDecoder::start(const v1::StreamDescriptor& descriptor) {
    clock_.start(descriptor);
}

void SameDecoder::feed(std::span<const float> samples, const v1::SampleTime* at, const v1::Gap* gap,
                       const plugin::RecordSink& sink) {
    if (gap != nullptr) {
        dem_.reset();
        lastKey_.clear();
        pending_.clear();
    }
    const std::int64_t base = dem_.index();
    const std::int64_t tenSeconds = static_cast<std::int64_t>(10 * clock_.rate());
    dem_.feed(samples, [&](const Frame& frame) {
        if (!frame.header) {
            lastKey_.clear();
            pending_.clear();
            return;
        }
        const auto parsed = parseHeader(frame.text, now_());
        const auto* m = std::get_if<Message>(&parsed);
        if (m == nullptr) {
            return;
        }
        const std::string key = m->event + "|" + m->issued + "|" + m->callsign + "|" + m->fipsList();
        if (key == lastKey_ && frame.end - lastEnd_ < tenSeconds) {
            lastEnd_ = frame.end;
            return;
        }
        // One copy with a flipped bit still parses (TOR as TOB, another county): an alert is
        // written once a second copy within 10 s agrees with an earlier one to the byte (two of
        // the three sent), stamped where that earlier one ended.
        std::erase_if(pending_, [&](const Pending& p) { return frame.end - p.end >= tenSeconds; });
        const auto match = std::find_if(pending_.begin(), pending_.end(),
                                        [&](const Pending& p) { return p.text == frame.text; });
        if (match == pending_.end()) {
            if (pending_.size() == kPendingCopies) {
                pending_.erase(pending_.begin());
            }
            pending_.push_back(Pending{frame.text, frame.end, alertRecord(*m, frame.text)});
            clock_.stamp(pending_.back().record, at, frame.end - base);
            return;
        }
        lastKey_ = key;
        lastEnd_ = frame.end;
        sink(match->record);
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
