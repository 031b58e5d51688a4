/*
 * Translates engine readings into wire messages, each with a sample time and one body, and leaves
 * the seq for the output to set. channel() picks the body builder from the kind of record, while
 * level(), activity() and detection() each build one fixed kind. The functions share no state, so
 * their results depend only on their arguments.
 */
#include "CorvaneServer/Services/TelemetryMessages.hpp"

#include <cmath>
#include <type_traits>
#include <variant>

namespace corvane::server::TelemetryMessages {

namespace v1 = corvane::v1;

namespace {

void setTime(v1::SampleTime* wire, const engine::SampleTime& time) {
    wire->set_capture_id(time.captureID.string());
    wire->set_sample_index(time.sampleIndex);
}

void meterBody(v1::TelemetryMsg& msg, const engine::ChannelID& id,
               const engine::ChannelMeterTelemetry& meter) {
    setTime(msg.mutable_time(), meter.time);
    v1::Meter* body = msg.mutable_meter();
    body->set_channel_id(id.string());
    body->set_power_dbfs(meter.powerDBFS);
    body->set_snr_db(meter.snrDB);
    body->set_squelch_open(meter.squelchOpen);
    // The two audio levels pass through wireLevel(), so an infinite one goes out as -200; the
    // channel power above is sent as it is.
    body->set_audio_dbfs(wireLevel(meter.audioDBFS));
    body->set_audio_peak_dbfs(wireLevel(meter.audioPeakDBFS));
    body->set_deviation_hz(meter.deviationHz);
    body->set_freq_error_hz(meter.freqErrorHz);
}

// The peak goes out unchanged, infinite or not: clients read it as the record has it.
void squelchBody(v1::TelemetryMsg& msg, const engine::ChannelID& id,
                 const engine::ChannelSquelchTelemetry& squelch) {
    setTime(msg.mutable_time(), squelch.time);
    v1::SquelchTransition* body = msg.mutable_squelch();
    body->set_channel_id(id.string());
    body->set_open(squelch.open);
    body->set_duration_samples(squelch.openSamples);
    body->set_peak_snr_db(squelch.peakSNRDB);
    body->set_peak_audio_dbfs(squelch.peakPowerDBFS);
}

void subAudibleBody(v1::TelemetryMsg& msg, const engine::ChannelID& id,
                    const engine::ChannelSubAudibleTelemetry& subAudible) {
    setTime(msg.mutable_time(), subAudible.time);
    const engine::SubAudibleResult& result = subAudible.result;
    v1::SubAudible* body = msg.mutable_sub_audible();
    body->set_channel_id(id.string());
    // A DCS code takes precedence: a result that has one is sent as DCS whatever its detected flag
    // says. A detected result without a code is CTCSS, and anything else is NONE.
    body->set_kind(result.dcs        ? v1::SUB_AUDIBLE_DCS
                   : result.detected ? v1::SUB_AUDIBLE_CTCSS
                                     : v1::SUB_AUDIBLE_NONE);
    // The tone fields are filled for every kind, NONE included, so a reader has to look at the
    // kind before using them.
    body->set_tone_hz(result.toneHz);
    body->set_standard_tone_hz(result.standardToneHz);
    body->set_deviation_hz(result.deviationHz);
    body->set_tone_snr_db(result.toneSNRDB);
    body->set_confidence(result.confidence);
    if (result.dcs) {
        body->set_dcs_code(static_cast<std::uint32_t>(result.dcs->code));
        body->set_dcs_inverted(result.dcs->inverted);
    }
    // mutable_first_seen() creates the submessage merely by being called, so it is reached only
    // when there is a time to put in it.
    if (result.firstSeen)
        setTime(body->mutable_first_seen(), *result.firstSeen);
}

} // namespace

double wireLevel(double dbfs) noexcept {
    // Positive infinity becomes -200 as well, not a high level. NaN and finite values pass
    // through, even those below -200.
    return std::isinf(dbfs) ? infiniteLevelDBFS : dbfs;
}

v1::TelemetryType type(const engine::ChannelTelemetry& record) noexcept {
    // Goes by position in the variant, so the order of its alternatives matters here: reordering
    // them would mislabel records without a compile error. channel() below goes by type and does
    // not depend on the order.
    switch (record.index()) {
    case 0:
        return v1::METER;
    case 1:
        return v1::SQUELCH_TRANSITION;
    default:
        return v1::SUB_AUDIBLE;
    }
}

v1::TelemetryMsg channel(const engine::ChannelID& id, const engine::ChannelTelemetry& record) {
    v1::TelemetryMsg msg;
    std::visit(
        [&](const auto& body) {
            using Body = std::decay_t<decltype(body)>;
            // Chosen at compile time for each alternative. A new record type would land in the
            // last branch and fail to compile there unless it converts to the sub-audible record.
            if constexpr (std::is_same_v<Body, engine::ChannelMeterTelemetry>)
                meterBody(msg, id, body);
            else if constexpr (std::is_same_v<Body, engine::ChannelSquelchTelemetry>)
                squelchBody(msg, id, body);
            else
                subAudibleBody(msg, id, body);
        },
        record);
    return msg;
}

v1::TelemetryMsg level(const engine::CaptureID& id, const engine::CaptureLevelReading& reading) {
    v1::TelemetryMsg msg;
    msg.mutable_time()->set_capture_id(id.string());
    msg.mutable_time()->set_sample_index(reading.sampleIndex);
    v1::CaptureLevel* body = msg.mutable_capture_level();
    body->set_capture_id(id.string());
    body->set_clipped_samples(reading.clippedSamples);
    body->set_total_samples(reading.totalSamples);
    // The peak is the only level here and needs the same treatment of infinity as the audio
    // levels.
    body->set_peak_dbfs(wireLevel(reading.peakDBFS()));
    return msg;
}

v1::TelemetryMsg activity(const engine::CaptureID& id, std::uint64_t sampleIndex,
                          const v1::CaptureActivity& activity) {
    v1::TelemetryMsg msg;
    msg.mutable_time()->set_capture_id(id.string());
    // The activity snapshot has no sample position of its own in what is copied here, so the
    // caller supplies one.
    msg.mutable_time()->set_sample_index(sampleIndex);
    v1::CaptureActivityMsg* body = msg.mutable_activity();
    body->set_capture_id(id.string());
    // Copied field by field: a field added to CaptureActivity does not reach clients until it is
    // copied here too.
    body->mutable_snapshot()->set_last_interactive_write_ns(activity.last_interactive_write_ns());
    body->mutable_snapshot()->set_live_audio_sinks(activity.live_audio_sinks());
    return msg;
}

v1::TelemetryMsg detection(const v1::Detection& detection, const engine::SampleTime& time) {
    v1::TelemetryMsg msg;
    // The time comes from the caller and is set beside the detection, which is copied whole, so
    // new detection fields need no change here.
    setTime(msg.mutable_time(), time);
    *msg.mutable_detection() = detection;
    return msg;
}

} // namespace corvane::server::TelemetryMessages
