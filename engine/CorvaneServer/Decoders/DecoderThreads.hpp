#pragma once

#include <string>
#include <string_view>

namespace corvane::server {

// The status of a job whose decoder's `which` thread could not start, `why` saying what stopped it.
std::string decoderThreadFailure(std::string_view which, const std::string& why);

} // namespace corvane::server
