#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>
#include <spdlog/logger.h>

namespace corvane::engine {

// The logger of one area, named "corvane.<area>[.<sub-area>]", made on first use. Every logger
// writes to one process-wide list of sinks, which starts with a standard-error sink.
std::shared_ptr<spdlog::logger> logger(std::string_view name);

// Level of every logger, present and future (default info). The standard-error sink follows it.
void setLogLevel(spdlog::level::level_enum level);
spdlog::level::level_enum logLevel() noexcept;

// Adds or removes a sink of the shared list (a log file, a test sink).
void addLogSink(spdlog::sink_ptr sink);
void removeLogSink(const spdlog::sink_ptr& sink);
// The standard-error sink, so that a daemon writing to a log file can remove it.
spdlog::sink_ptr stderrLogSink();

// Records every line logged while it lives, at `level` and above, even below the process log level
// (the standard-error sink still shows only lines at the process level). For tests.
class ScopedLogCapture {
public:
    struct Line {
        spdlog::level::level_enum level;
        std::string logger;  // "corvane.registry"
        std::string message; // the text as logged, without time, level or name
    };

    explicit ScopedLogCapture(spdlog::level::level_enum level = spdlog::level::trace);
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<Line> lines() const;
    // The messages at exactly `level`, in order.
    std::vector<std::string> messages(spdlog::level::level_enum level) const;
    // Lines whose message contains `text`.
    std::size_t count(std::string_view text) const;
    // Waits until a line containing `text` has been recorded; false on time-out.
    bool waitFor(std::string_view text, std::chrono::milliseconds timeout) const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    spdlog::level::level_enum level_;
};

} // namespace corvane::engine
