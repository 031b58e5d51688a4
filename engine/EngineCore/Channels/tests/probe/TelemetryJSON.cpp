#include "TelemetryJSON.hpp"

namespace corvane::engine::probe {

namespace {

const char* claimText(SubAudibleKind kind) {
    switch (kind) {
    case SubAudibleKind::ctcss:
        return "ctcss";
    case SubAudibleKind::dcs:
        return "dcs";
    case SubAudibleKind::none:
        break;
    }
    return "none";
}

nlohmann::json subAudibleJSON(const ChannelSubAudibleTelemetry& item) {
    const SubAudibleResult& r = item.result;
    nlohmann::json line{{"kind", "subAudible"},         {"sampleIndex", item.time.sampleIndex},
                        {"claim", claimText(r.kind())}, {"detected", r.detected},
                        {"toneHz", r.toneHz},           {"standardToneHz", r.standardToneHz},
                        {"deviationHz", r.deviationHz}, {"toneSNRDB", r.toneSNRDB},
                        {"confidence", r.confidence},   {"reason", r.reason},
                        {"firstSeen", nullptr}};
    if (r.firstSeen)
        line["firstSeen"] = r.firstSeen->sampleIndex;
    if (r.dcs) {
        line["dcsCode"] = r.dcs->code;
        line["dcsInverted"] = r.dcs->inverted;
    }
    return line;
}

} // namespace

nlohmann::json telemetryJSON(const ChannelTelemetry& item) {
    return std::visit(
        [](const auto& body) -> nlohmann::json {
            using Body = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<Body, ChannelMeterTelemetry>) {
                return {{"kind", "meter"},
                        {"sampleIndex", body.time.sampleIndex},
                        {"powerDBFS", body.powerDBFS},
                        {"snrDB", body.snrDB},
                        {"squelchOpen", body.squelchOpen},
                        {"audioDBFS", body.audioDBFS},
                        {"audioPeakDBFS", body.audioPeakDBFS},
                        {"deviationHz", body.deviationHz},
                        {"freqErrorHz", body.freqErrorHz}};
            } else if constexpr (std::is_same_v<Body, ChannelSquelchTelemetry>) {
                return {{"kind", "squelch"},           {"sampleIndex", body.time.sampleIndex},
                        {"open", body.open},           {"openSamples", body.openSamples},
                        {"peakSNRDB", body.peakSNRDB}, {"peakPowerDBFS", body.peakPowerDBFS}};
            } else {
                return subAudibleJSON(body);
            }
        },
        item);
}

} // namespace corvane::engine::probe
