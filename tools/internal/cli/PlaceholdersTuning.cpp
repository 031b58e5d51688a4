#include "internal/cli/Commands.hpp"

namespace corvane::tools::cli {

CommandPtr newRecordCommand(App&) {
    return placeholderCommand("record <frequency|preset|channel>", "listening",
                              "Record a channel or the raw capture to a file");
}

} // namespace corvane::tools::cli
