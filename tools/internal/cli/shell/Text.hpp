#pragma once

#include "pkg/corvane/base/Error.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace corvane::tools::cli {

std::string joinText(const std::vector<std::string>& items, const std::string& sep);
// Flushes the stream; a failed write becomes an error.
MaybeError flushed(std::ostream& out);

} // namespace corvane::tools::cli
