/*
 * Takes audio samples through the AFSK demodulator and HDLC framing, parses what comes out as
 * AX.25 and then as APRS, and hands each stamped record to the sink. The constructor fixes the
 * rate for the chain and the clock, start() gives the clock the stream's descriptor, and feed()
 * does the rest in a callback run for each frame. The manifest at the end describes the program
 * and the fields its records carry.
 */
#include "pkg/decoders/aprs/AprsDecoder.hpp"

#include <variant>

#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/aprs/Parse.hpp"
#include "pkg/decoders/ax25/Frame.hpp"
#include "pkg/plugin/Manifest.hpp"

namespace corvane::tools::aprs {

// Static, so the constructor can call it in its initialiser list, before the members exist.
afsk::Options AprsDecoder::demodulatorOptions() {
    afsk::Options o;
    o.preEmphasis = 0;
    o.twistDB = 0;
    o.normalize = true;
    o.smoothBits = 0.25;
    o.dcBits = 0;
    o.pllGain = 0.25;
    o.windowBits = 1;
    // Slicers 1.5 dB either side and one with a shorter smoother read more of a noisy set than
    // any one alone, for much less than four demodulators: they share the tone correlator.
    o.moreSlicers = {{1.5, 0.25}, {-1.5, 0.25}, {0, 0.15}};
    return o;
}

namespace {

// The slicers' copies of one frame end within a bit or two of each other.
constexpr std::int64_t kDuplicateBits = 32;

} // namespace

// Turns the duplicate window from bits at 1200 baud into samples: 1280 at a rate of 48000.
// Multiplying first keeps the fraction: 22050 gives 588, where dividing first would give 576. The
// 64-bit constant makes the product 64 bits wide.
AprsDecoder::AprsDecoder(std::uint32_t rate)
    : chain_(afsk::Demodulator(rate, demodulatorOptions()), kDuplicateBits * rate / 1200), clock_(rate) {}

// Only the clock needs the descriptor; the chain's rate was set in the constructor.
void AprsDecoder::start(const v1::StreamDescriptor& descriptor) {
    clock_.start(descriptor);
}

void AprsDecoder::feed(std::span<const float> samples, const v1::SampleTime* at, const v1::Gap* gap,
                       const plugin::RecordSink& sink) {
    // The chain learns whether there was a gap, not how long it was. The callback's offset goes
    // with `at` to the clock, which works out the record's time from the two.
    chain_.feed(samples, gap != nullptr, [&](const std::string& bytes, std::int64_t offset) {
        const auto parsed = ax25::parse(bytes);
        const auto* frame = std::get_if<ax25::Frame>(&parsed);
        // Bytes that framed correctly but are no AX.25 frame are dropped without a record.
        if (frame == nullptr) {
            return;
        }
        // The parser returns nothing for frames that are not APRS, and a record for the others,
        // even when their content is not understood.
        if (auto record = parse(*frame)) {
            // Stamped first, because the sink gets the record as it stands.
            clock_.stamp(*record, at, offset);
            sink(*record);
        }
    });
}

v1::DecoderManifest aprsManifest() {
    v1::DecoderManifest m;
    m.set_name("aprs");
    m.set_version("0.1.0");
    m.set_description("APRS over AX.25, Bell 202 AFSK at 1200 baud on 2 m");
    m.set_license("Apache-2.0");
    // The frequencies are in hertz: 144.390 and 144.800 MHz.
    plugin::setNfmAudioRecipe(m, {144390000, 144800000}, 15000, v1::TAP_AUDIO);
    m.add_outputs(v1::SHAPE_ENTITIES);
    // Half an hour.
    m.set_entity_silence_s(1800);
    using v1::FLAG;
    using v1::NUMBER;
    using v1::TEXT;
    // The names are the keys the parser writes into a record's fields. They are matched as plain
    // text, so a rename has to be made in both places.
    plugin::addFieldHint(m, "symbol", TEXT, "", "APRS symbol as its table identifier and code");
    plugin::addFieldHint(m, "comment", TEXT, "", "the free text the station sent");
    plugin::addFieldHint(m, "path", TEXT, "", "digipeater path, used hops marked with a star");
    plugin::addFieldHint(m, "destination", TEXT, "",
                         "AX.25 destination address, usually the software's identifier");
    plugin::addFieldHint(m, "speed_kmh", NUMBER, "km/h", "speed over ground");
    plugin::addFieldHint(m, "course_deg", NUMBER, "deg", "course over ground, degrees true");
    // The units are those after the parser's conversion: temperature arrives in Fahrenheit and
    // wind in miles per hour.
    plugin::addFieldHint(m, "temp_c", NUMBER, "degC", "air temperature");
    plugin::addFieldHint(m, "wind_kmh", NUMBER, "km/h", "sustained wind speed");
    plugin::addFieldHint(m, "wind_dir_deg", NUMBER, "deg", "wind direction");
    plugin::addFieldHint(m, "gust_kmh", NUMBER, "km/h", "peak gust in the last five minutes");
    plugin::addFieldHint(m, "rain_mm_1h", NUMBER, "mm", "rain in the last hour");
    plugin::addFieldHint(m, "humidity_pct", NUMBER, "%", "relative humidity");
    plugin::addFieldHint(m, "pressure_hpa", NUMBER, "hPa", "barometric pressure");
    plugin::addFieldHint(m, "seq", TEXT, "", "telemetry sequence number");
    // The parser builds these five names from "a" and the channel's position in the packet.
    plugin::addFieldHint(m, "a1", NUMBER, "", "telemetry analogue channel 1");
    plugin::addFieldHint(m, "a2", NUMBER, "", "telemetry analogue channel 2");
    plugin::addFieldHint(m, "a3", NUMBER, "", "telemetry analogue channel 3");
    plugin::addFieldHint(m, "a4", NUMBER, "", "telemetry analogue channel 4");
    plugin::addFieldHint(m, "a5", NUMBER, "", "telemetry analogue channel 5");
    plugin::addFieldHint(m, "digital", TEXT, "", "telemetry digital bits, most significant first");
    plugin::addFieldHint(m, "addressee", TEXT, "", "who a message is for");
    plugin::addFieldHint(m, "text", TEXT, "", "a message's text");
    plugin::addFieldHint(m, "msg_id", TEXT, "", "message identifier an ack or reject quotes");
    plugin::addFieldHint(m, "object_name", TEXT, "", "name of an object or item");
    plugin::addFieldHint(m, "alive", FLAG, "", "whether an object or item is live or killed");
    m.set_executable("corvdec-aprs");
    return m;
}

} // namespace corvane::tools::aprs
