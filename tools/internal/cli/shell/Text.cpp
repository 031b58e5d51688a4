/*
 * Joins strings with a separator and reports a stream's failed state as an error.
 */
#include "internal/cli/shell/Text.hpp"

#include <ostream>

namespace corvane::tools::cli {

std::string joinText(const std::vector<std::string>& items, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i ? sep : "") + items[i];
    }
    return out;
}

MaybeError flushed(std::ostream& out) {
    out.flush();
    // The state is sticky, so an earlier failed write is caught here too.
    if (!out) {
        return Error::text("write error on standard output");
    }
    return std::nullopt;
}

} // namespace corvane::tools::cli
