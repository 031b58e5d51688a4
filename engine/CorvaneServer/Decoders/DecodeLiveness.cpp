/*
 * Builds the status phrase from the counters and a time the caller passes in, so it reads no clock
 * itself.
 */
#include "CorvaneServer/Decoders/DecodeLiveness.hpp"

namespace corvane::server {

std::string DecodeLiveness::detail(std::string_view decoder,
                                   std::chrono::steady_clock::time_point now) const {
    std::string text = "decoding with " + std::string(decoder) + ": ";
    if (records == 0 || !lastRecord)
        return text + "no records yet";
    // Truncated to whole seconds: 1.9 s counts as 1 and reads as just now.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *lastRecord).count();
    text += std::to_string(records) + (records == 1 ? " record" : " records") + ", last ";
    return text + (seconds < 2 ? std::string("just now") : std::to_string(seconds) + " s ago");
}

} // namespace corvane::server
