#pragma once

#include <string>

namespace corvane::link {

// gRPC refuses text metadata outside printable ASCII, failing the whole call: any other byte
// becomes "?".
std::string printableMetadata(const std::string& value);

} // namespace corvane::link
