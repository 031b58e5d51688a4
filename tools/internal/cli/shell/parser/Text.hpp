#pragma once

#include "pkg/corvane/base/Error.hpp"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::cli {

std::string joinText(const std::vector<std::string>& items, const std::string& sep);
// Flushes the stream; a failed write becomes an error.
MaybeError flushed(std::ostream& out);

// Standard Base64 with padding.
void appendBase64(std::string& out, std::string_view bytes);

// The JSON text with the white space outside strings dropped; the rest stays byte for byte.
std::string compactJSON(std::string_view text);

} // namespace corvane::tools::cli
