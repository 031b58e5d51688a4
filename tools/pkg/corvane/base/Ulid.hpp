#pragma once

#include <string>

namespace corvane::tools {

// The prefix followed by a fresh ULID (26 characters of Crockford base 32): 48 bits of Unix
// milliseconds and 80 random bits from getrandom(2), strictly increasing within the process.
std::string NewID(const std::string& prefix);

// "cli_" + a ULID, the same for the whole life of the process.
const std::string& ProcessClientID();

} // namespace corvane::tools
