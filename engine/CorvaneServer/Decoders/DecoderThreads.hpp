#pragma once

#include <string>
#include <string_view>

namespace corvane::server {

// The status of a job whose decoder's `which` thread could not start, `why` saying what stopped it.
inline std::string decoderThreadFailure(std::string_view which, const std::string& why) {
    return "the decoder's " + std::string(which) + " thread could not start: " + why;
}

} // namespace corvane::server
