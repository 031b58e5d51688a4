/*
 * Turns the daemon's sub-audible report into a tone value, or none, and puts such a value into
 * words.
 */
#include "CorvaneClient/Plan/SubAudibleTone.hpp"

#include "CorvaneClient/Text/FixedText.hpp"

namespace corvane::app {

std::optional<SubAudibleTone> SubAudibleTone::from(const v1::SubAudible& body) {
    if (body.kind() == v1::SUB_AUDIBLE_CTCSS && body.standard_tone_hz() > 0) {
        return ctcss(body.standard_tone_hz(), body.tone_hz());
    }
    if (body.kind() == v1::SUB_AUDIBLE_DCS && body.dcs_code() != 0) {
        return dcs(static_cast<int>(body.dcs_code()), body.dcs_inverted());
    }
    return std::nullopt;
}

std::string SubAudibleTone::words() const {
    if (kind == Kind::ctcss) {
        return "PL " + fixedText(standardHz, 1);
    }
    // "%03d": a minus sign counts towards the width.
    std::string digits = std::to_string(code < 0 ? -static_cast<long>(code) : code);
    // The sign takes one of the three places, so the digits fill the other two: 23 gives "023", -5
    // gives "-05" and 754 needs no zeros.
    const size_t width = code < 0 ? 2 : 3;
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return "DCS " + (code < 0 ? "-" + digits : digits) + (inverted ? " inverted" : "");
}

} // namespace corvane::app
