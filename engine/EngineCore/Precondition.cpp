/*
 * Ends the process on a broken precondition; the message and the caller's place are flushed to
 * standard error first, as abort() need not flush streams.
 */
#include "EngineCore/Precondition.hpp"

#include <cstdio>
#include <cstdlib>

namespace corvane::engine {

void preconditionFailure(std::string_view message, std::source_location where) noexcept {
    std::fprintf(stderr, "corvane: precondition failed: %.*s (%s:%u)\n", static_cast<int>(message.size()),
                 message.data(), where.file_name(), static_cast<unsigned>(where.line()));
    std::fflush(stderr);
    std::abort();
}

} // namespace corvane::engine
