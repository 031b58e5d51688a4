/*
 * Keeps one process-wide logging state: named loggers that all write to a shared distributing
 * sink, which passes lines on to stderr, added sinks and captures. A logger's level is the lowest
 * that the process or a live capture wants, and stderr and captures then filter by their own.
 * Notices travel as spdlog warnings with a marked source, which the formatter turns into the word
 * \"notice\". A change to the process level or the set of captures has to reach the existing
 * loggers through applyLevels.
 */
#include "EngineCore/Logging.hpp"
#include "EngineCore/LogNotice.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace corvane::engine {

namespace {

// Only its address counts: a notice's source names this function and no other line's does.
constexpr const char kNoticeMark[] = "notice";

// Writes the level word for the %* flag. The comparison is between pointers, so a function name
// that merely reads \"notice\" does not match.
class LevelWord final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& out) override {
        const spdlog::string_view_t word = msg.source.funcname == kNoticeMark
                                               ? spdlog::string_view_t("notice")
                                               : spdlog::level::to_string_view(msg.level);
        out.append(word.data(), word.data() + word.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelWord>(); }
};

// The mutex guards the loggers, both level settings and the capture levels. The distributing sink
// has its own lock, so sinks are added and removed without this one.
struct LogState {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
    spdlog::sink_ptr stderrSink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    spdlog::level::level_enum level = spdlog::level::info;
    bool notices = true;
    std::multiset<spdlog::level::level_enum> captureLevels;

    LogState() {
        stderrSink->set_formatter(logFormatter("%Y-%m-%dT%H:%M:%S.%e%z %^%*%$ %n: %v"));
        stderrSink->set_level(level);
        sinks->add_sink(stderrSink);
    }

    // Loggers pass what the process level or any capture wants; each sink filters for itself.
    spdlog::level::level_enum loggerLevel() const {
        // With the process at warn and a capture at debug, loggers pass debug while stderr still
        // shows warn and above.
        return captureLevels.empty() ? level : std::min(level, *captureLevels.begin());
    }

    // Callers hold the mutex, since this walks the logger map.
    void applyLevels() {
        stderrSink->set_level(level);
        for (auto& [name, logger] : loggers)
            logger->set_level(loggerLevel());
    }
};

LogState& state() {
    // Never destroyed: threads may still log while the process exits.
    static LogState* s = new LogState();
    return *s;
}

} // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view name) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (auto it = s.loggers.find(name); it != s.loggers.end())
        return it->second;
    auto made = std::make_shared<spdlog::logger>(std::string(name), s.sinks);
    // A logger first asked for during a capture must start at the capture's level too, as
    // applyLevels reaches only loggers already in the map.
    made->set_level(s.loggerLevel());
    made->flush_on(spdlog::level::warn);
    s.loggers.emplace(std::string(name), made);
    return made;
}

namespace {

void setLevels(spdlog::level::level_enum level, bool notices) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.level = level;
    s.notices = notices;
    s.applyLevels();
}

} // namespace

void setLogLevel(spdlog::level::level_enum level) {
    // A plain spdlog warn turns notices off; only LogLevel::notice combines warn with notices on.
    setLevels(level, level <= spdlog::level::info);
}

void setLogLevel(LogLevel level) {
    switch (level) {
    case LogLevel::trace:
        return setLevels(spdlog::level::trace, true);
    case LogLevel::debug:
        return setLevels(spdlog::level::debug, true);
    case LogLevel::info:
        return setLevels(spdlog::level::info, true);
    case LogLevel::notice:
        // Same spdlog level as warning, because notices are logged at warn; the flag alone
        // separates the two.
        return setLevels(spdlog::level::warn, true);
    case LogLevel::warning:
        return setLevels(spdlog::level::warn, false);
    case LogLevel::error:
        return setLevels(spdlog::level::err, false);
    case LogLevel::critical:
        return setLevels(spdlog::level::critical, false);
    }
}

bool noticesShown() noexcept {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.notices;
}

spdlog::source_loc noticeMark() noexcept {
    return spdlog::source_loc("", 0, kNoticeMark);
}

std::unique_ptr<spdlog::formatter> logFormatter(const std::string& pattern) {
    auto made = std::make_unique<spdlog::pattern_formatter>();
    // The flag is added before the pattern is set, because set_pattern compiles the pattern with
    // the flags known by then.
    made->add_flag<LevelWord>('*').set_pattern(pattern);
    return made;
}

spdlog::level::level_enum logLevel() noexcept {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Returns warn for both notice and warning, so noticesShown is needed to tell them apart.
    return s.level;
}

void addLogSink(spdlog::sink_ptr sink) {
    state().sinks->add_sink(std::move(sink));
}

void removeLogSink(const spdlog::sink_ptr& sink) {
    state().sinks->remove_sink(sink);
}

spdlog::sink_ptr stderrLogSink() {
    return state().stderrSink;
}

// Records lines for a capture. spdlog holds the base sink's mutex while it writes; readers take
// only linesMutex_, which also serves the condition variable.
class ScopedLogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<Line> lines() const {
        std::lock_guard lock(linesMutex_);
        return lines_;
    }

    void clear() {
        std::lock_guard lock(linesMutex_);
        lines_.clear();
    }

    template <typename Predicate> bool waitFor(Predicate predicate, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(linesMutex_);
        // The predicate is tested before the first wait, so lines already recorded count. It runs
        // with linesMutex_ held and must not call lines or clear on this sink.
        return changed_.wait_for(lock, timeout, [&] { return predicate(lines_); });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The message holds only views of the logger's name and text, so both are copied to
        // outlive the call.
        Line line{msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                  std::string(msg.payload.data(), msg.payload.size())};
        {
            std::lock_guard lock(linesMutex_);
            lines_.push_back(std::move(line));
        }
        changed_.notify_all();
    }
    void flush_() override {}

private:
    mutable std::mutex linesMutex_;
    mutable std::condition_variable changed_;
    std::vector<Line> lines_;
};

ScopedLogCapture::ScopedLogCapture(spdlog::level::level_enum level)
    : sink_(std::make_shared<Sink>()), level_(level) {
    sink_->set_level(level);
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        // Loggers are lowered before the sink is attached, so the capture sees its full level from
        // its first moment.
        s.captureLevels.insert(level);
        s.applyLevels();
    }
    addLogSink(sink_);
}

ScopedLogCapture::~ScopedLogCapture() {
    removeLogSink(sink_);
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Erases one entry by iterator; erasing by value would also drop the level of other captures
    // that asked for the same one.
    s.captureLevels.erase(s.captureLevels.find(level_));
    s.applyLevels();
}

std::vector<ScopedLogCapture::Line> ScopedLogCapture::lines() const {
    return sink_->lines();
}

std::vector<std::string> ScopedLogCapture::messages(spdlog::level::level_enum level) const {
    std::vector<std::string> out;
    for (auto& line : sink_->lines()) {
        // Notices are recorded at warn, so asking for warn returns them along with the warnings.
        if (line.level == level)
            out.push_back(std::move(line.message));
    }
    return out;
}

std::size_t ScopedLogCapture::count(std::string_view text) const {
    const auto all = sink_->lines();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Line& line) {
        return line.message.find(text) != std::string::npos;
    }));
}

bool ScopedLogCapture::waitFor(std::string_view text, std::chrono::milliseconds timeout) const {
    // A match from before the call satisfies the wait at once; call clear first when only new
    // lines should count.
    return sink_->waitFor(
        [&](const std::vector<Line>& lines) {
            return std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
                return line.message.find(text) != std::string::npos;
            });
        },
        timeout);
}

void ScopedLogCapture::clear() {
    sink_->clear();
}

} // namespace corvane::engine
