#include "EngineCore/DSP/Tones/SubAudibleResult.hpp"

#include <cmath>

namespace corvane::engine {

namespace {

bool sameOrBothNaN(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

SubAudibleKind SubAudibleResult::kind() const {
    if (dcs)
        return SubAudibleKind::dcs;
    return detected ? SubAudibleKind::ctcss : SubAudibleKind::none;
}

SubAudibleResult SubAudibleResult::merged(const SubAudibleResult& ctcss, const DCSResult& dcs) {
    if (!dcs.detected)
        return ctcss;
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
        return standardToneHz == other.standardToneHz;
    case SubAudibleKind::dcs:
        return dcs->code == other.dcs->code && dcs->inverted == other.dcs->inverted;
    }
    return false;
}

bool SubAudibleResult::operator==(const SubAudibleResult& o) const {
    return sameOrBothNaN(toneHz, o.toneHz) && sameOrBothNaN(standardToneHz, o.standardToneHz) &&
           sameOrBothNaN(deviationHz, o.deviationHz) && sameOrBothNaN(toneSNRDB, o.toneSNRDB) &&
           sameOrBothNaN(confidence, o.confidence) && detected == o.detected && reason == o.reason &&
           dcs == o.dcs && firstSeen == o.firstSeen;
}

} // namespace corvane::engine
