/*
 * Measures one UTF-8 sequence at a time: the lead byte sets how many continuation bytes follow and
 * how narrow the first one's range is, and the step stops at the first byte that does not fit.
 */
#include "common/Utf8.hpp"

namespace corvane::common {

namespace {

struct Lead {
    std::size_t continuations = 0; // 0: not a valid lead byte
    unsigned char low = 0x80;      // the range the first continuation byte must lie in
    unsigned char high = 0xBF;
};

Lead leadOf(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF)
        return {1};
    // Starts at 0xA0, as a lower second byte would encode a value that fits in two bytes.
    if (b == 0xE0)
        return {2, 0xA0};
    if (b == 0xED)
        return {2, 0x80, 0x9F}; // no surrogates
    if (b >= 0xE1 && b <= 0xEF)
        return {2};
    if (b == 0xF0)
        return {3, 0x90};
    if (b >= 0xF1 && b <= 0xF3)
        return {3};
    if (b == 0xF4)
        return {3, 0x80, 0x8F}; // nothing past U+10FFFF
    return {};
}

} // namespace

Utf8Step utf8StepAt(std::string_view bytes, std::size_t at) {
    const auto b = static_cast<unsigned char>(bytes[at]);
    if (b < 0x80) {
        return {1, true};
    }
    Lead lead = leadOf(b);
    std::size_t end = at + 1;
    std::size_t seen = 0;
    while (seen < lead.continuations && end < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[end]);
        if (c < lead.low || c > lead.high) {
            break;
        }
        // The narrowed range binds the first continuation byte alone.
        lead.low = 0x80;
        lead.high = 0xBF;
        ++end;
        ++seen;
    }
    // E2 82 followed by 'A' gives length 2, invalid; a stray 80 gives length 1.
    return {end - at, lead.continuations != 0 && seen == lead.continuations};
}

} // namespace corvane::common
