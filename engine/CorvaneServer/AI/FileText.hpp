#pragma once

#include <string>

namespace corvane::server {

// Appends everything left to read from `fd` to `text`, retrying interrupted reads; 0, or the error
// number of the read that failed.
int readRemaining(int fd, std::string& text);

} // namespace corvane::server
