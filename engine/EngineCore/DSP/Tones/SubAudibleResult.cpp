/*
 * Folds the CTCSS and DCS outcomes of one analysis into a single claim and compares claims. A
 * present `dcs` outranks `detected`, and merged() stores a DCS result only when it is detected,
 * which is why kind() tests presence alone.
 */
#include "EngineCore/DSP/Tones/SubAudibleResult.hpp"
#include "EngineCore/DSP/Tones/ToneMath.hpp"

#include <cmath>

namespace corvane::engine {

SubAudibleKind SubAudibleResult::kind() const {
    if (dcs)
        return SubAudibleKind::dcs;
    return detected ? SubAudibleKind::ctcss : SubAudibleKind::none;
}

SubAudibleResult SubAudibleResult::merged(const SubAudibleResult& ctcss, const DCSResult& dcs) {
    if (!dcs.detected)
        return ctcss;
    // Starting from the defaults leaves `detected` false and the tone fields unmeasured, so no
    // CTCSS claim survives beside the code.
    SubAudibleResult result;
    result.deviationHz = dcs.deviationHz;
    result.confidence = dcs.confidence;
    result.reason = "DCS lock suppresses the CTCSS claim";
    result.dcs = dcs;
    return result;
}

bool SubAudibleResult::sameClaim(const SubAudibleResult& other) const {
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case SubAudibleKind::none:
        return true;
    case SubAudibleKind::ctcss:
        // Measured frequency, deviation and confidence may drift without ending the claim.
        return standardToneHz == other.standardToneHz;
    case SubAudibleKind::dcs:
        // Both optionals hold a value here, since both kinds are dcs.
        return dcs->code == other.dcs->code && dcs->inverted == other.dcs->inverted;
    }
    return false;
}

bool SubAudibleResult::operator==(const SubAudibleResult& o) const {
    return tone::sameOrBothNaN(toneHz, o.toneHz) && tone::sameOrBothNaN(standardToneHz, o.standardToneHz) &&
           tone::sameOrBothNaN(deviationHz, o.deviationHz) && tone::sameOrBothNaN(toneSNRDB, o.toneSNRDB) &&
           tone::sameOrBothNaN(confidence, o.confidence) && detected == o.detected && reason == o.reason &&
           dcs == o.dcs && firstSeen == o.firstSeen;
}

} // namespace corvane::engine
