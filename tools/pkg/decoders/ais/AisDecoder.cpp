/*
 * Turns discriminator audio into time-stamped vessel records and describes the decoder to its
 * host. Samples pass through the frame chain, which hands back the bytes of a frame with a sample
 * offset; the parser then either yields a message or the frame is dropped. The capture clock is
 * set from the stream descriptor in start() and stamps each record before it reaches the sink.
 */
#include "pkg/decoders/ais/AisDecoder.hpp"

#include <variant>

#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/ais/Message.hpp"
#include "pkg/plugin/Manifest.hpp"

namespace corvane::tools::ais {

AisDecoder::AisDecoder(std::uint32_t rate) : chain_(Demodulator(rate)), clock_(rate) {}

void AisDecoder::start(const v1::StreamDescriptor& descriptor) {
    clock_.start(descriptor);
}

void AisDecoder::feed(std::span<const float> samples, const v1::SampleTime* at, const v1::Gap* gap,
                      const plugin::RecordSink& sink) {
    // Only the presence of a gap is passed on, not its contents. The callback captures the
    // arguments by reference, so it is valid only while this call runs.
    chain_.feed(samples, gap != nullptr, [&](const std::string& bytes, std::int64_t offset) {
        const auto parsed = parse(bytes);
        if (const auto* m = std::get_if<Message>(&parsed)) {
            auto record = m->record();
            clock_.stamp(record, at, offset);
            sink(record);
        }
    });
}

v1::DecoderManifest aisManifest() {
    v1::DecoderManifest m;
    m.set_name("ais");
    m.set_version("0.1.0");
    m.add_aliases("vessels");
    // The frequencies appear here as text and again in hertz in the recipe below, so a change to
    // one must be made in the other.
    m.set_description(
        "AIS marine vessel tracking, GMSK 9600 on the two 25 kHz channels at 161.975 and 162.025 MHz");
    m.set_license("Apache-2.0");
    plugin::setNfmAudioRecipe(m, {161975000, 162025000}, 25000, v1::TAP_DEMOD);
    // mutable_input() edits the message in place, keeping other input fields already set.
    m.mutable_input()->set_signal(v1::SIGNAL_AUDIO);
    m.add_outputs(v1::SHAPE_ENTITIES);
    m.set_entity_silence_s(600);
    using v1::NUMBER;
    using v1::TEXT;
    plugin::addFieldHint(m, "mmsi", NUMBER, "", "Maritime Mobile Service Identity, the vessel's numeric id");
    plugin::addFieldHint(m, "msg_type", NUMBER, "", "AIS message type number");
    plugin::addFieldHint(m, "sog_kn", NUMBER, "kn", "speed over ground");
    plugin::addFieldHint(m, "cog_deg", NUMBER, "deg", "course over ground, degrees true");
    plugin::addFieldHint(m, "heading_deg", NUMBER, "deg", "true heading, degrees");
    plugin::addFieldHint(m, "nav_status", NUMBER, "",
                         "navigational status code (0 under way, 1 at anchor, 5 moored)");
    plugin::addFieldHint(m, "name", TEXT, "", "vessel name");
    plugin::addFieldHint(m, "callsign", TEXT, "", "radio callsign");
    plugin::addFieldHint(m, "ship_type", NUMBER, "", "ship and cargo type code");
    plugin::addFieldHint(m, "destination", TEXT, "", "voyage destination");
    m.set_executable("corvdec-ais");
    return m;
}

} // namespace corvane::tools::ais
