#pragma once

#include <source_location>
#include <string_view>

namespace corvane::engine {

// Programming errors (a wrong sample format, an oversized block) stop the process with a message;
// they are never EngineErrors.
[[noreturn]] void preconditionFailure(std::string_view message,
                                      std::source_location where = std::source_location::current()) noexcept;

inline void precondition(bool holds, std::string_view message,
                         std::source_location where = std::source_location::current()) noexcept {
    if (!holds) [[unlikely]]
        preconditionFailure(message, where);
}

} // namespace corvane::engine
