#pragma once

#include <memory>
#include <string>
#include <utility>

#include <spdlog/common.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>

#include "EngineCore/Logging.hpp"

namespace corvane::engine {

// The seven levels a person names, in order of severity. spdlog has no notice: at it the loggers pass
// warnings and above, and notices (logNotice) go out besides.
enum class LogLevel { trace, debug, info, notice, warning, error, critical };

// Sets the process level as setLogLevel(spdlog's level) does, the notice level included.
void setLogLevel(LogLevel level);

// Whether the process level lets notices out; the mark that tells a notice's line from a warning's.
bool noticesShown() noexcept;
spdlog::source_loc noticeMark() noexcept;

// A line at the notice level, above info and below warning, written under the level word "notice".
template <typename... Args>
void logNotice(spdlog::logger& log, spdlog::format_string_t<Args...> format, Args&&... args) {
    if (noticesShown())
        log.log(noticeMark(), spdlog::level::warn, format, std::forward<Args>(args)...);
}

// The line layout of the process's sinks, in spdlog's pattern flags, with %* for the level word
// ("notice" for a notice, spdlog's own word otherwise).
std::unique_ptr<spdlog::formatter> logFormatter(const std::string& pattern);

} // namespace corvane::engine
