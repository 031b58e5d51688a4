/*
 * Builds the wire code's exceptions; the factories pair each kind with its wording.
 */
#include "wire/WireError.hpp"

#include <cstring>

namespace corvane::wire {

WireError::WireError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

// For 10 bytes against a limit of 8: "message of 10 bytes exceeds the 8-byte limit".
WireError WireError::tooLarge(std::size_t bytes, std::size_t limit) {
    return WireError(Kind::tooLarge, "message of " + std::to_string(bytes) + " bytes exceeds the " +
                                         std::to_string(limit) + "-byte limit");
}

WireError WireError::truncated() {
    return WireError(Kind::truncated, "truncated message");
}

WireError WireError::io(const char* operation, int errnoValue) {
    std::string text = std::string(operation) + " failed";
    // Zero means no cause is known, and the text stays at "write failed".
    if (errnoValue != 0) {
        text += ": ";
        text += std::strerror(errnoValue);
    }
    return WireError(Kind::io, text);
}

} // namespace corvane::wire
