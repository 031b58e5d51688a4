/*
 * Checks the shared loggers, the temporary capture of log lines and the process-wide level, mostly
 * by comparing the exact text or records that come out. Sinks and level outlive a single test, so
 * each test that changes them puts them back: sinks are removed and the level returns to info,
 * which the capture test requires at its start.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <string>
#include <vector>

#include "EngineCore/LogNotice.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::engine {
namespace {

TEST(Logging, OneLoggerPerNameSharingTheSinks) {
    const auto a = logger("corvane.test.one");
    EXPECT_EQ(a, logger("corvane.test.one"));
    EXPECT_EQ(a->name(), "corvane.test.one");
    EXPECT_NE(a, logger("corvane.test.two"));

    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // Name, level and message without a time, so the output can be compared exactly.
    sink->set_pattern("%n %l %v");
    // Both loggers exist by now, so their lines in this sink show that a new sink reaches existing
    // loggers too.
    addLogSink(sink);
    a->info("first {}", 1);
    logger("corvane.test.two")->warn("second");
    a->debug("below the level");
    // The sink writes to out by reference, so it has to be detached before out goes away.
    removeLogSink(sink);
    a->info("after removal");
    EXPECT_EQ(out.str(), "corvane.test.one info first 1\ncorvane.test.two warning second\n");
}

TEST(Logging, CaptureRecordsLinesBelowTheProcessLevelWhileItLives) {
    const auto log = logger("corvane.test.capture");
    ASSERT_EQ(logLevel(), spdlog::level::info);
    {
        // The inner scope bounds the capture's life. While it lives, debug lines pass although the
        // process level is info; the checks after the scope rely on its end to undo that.
        ScopedLogCapture capture(spdlog::level::debug);
        log->debug("retry in {} s", 4);
        log->trace("too fine");
        log->info("radio is available again");
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].level, spdlog::level::debug);
        EXPECT_EQ(lines[0].logger, "corvane.test.capture");
        EXPECT_EQ(lines[0].message, "retry in 4 s");
        EXPECT_EQ(capture.messages(spdlog::level::info),
                  std::vector<std::string>{"radio is available again"});
        EXPECT_EQ(capture.count("again"), 1u);
        // The line is already recorded, so this succeeds at once; the next call finds no match and
        // gives up after its 1 ms.
        EXPECT_TRUE(capture.waitFor("retry", std::chrono::milliseconds(1)));
        EXPECT_FALSE(capture.waitFor("never", std::chrono::milliseconds(1)));
        // A logger made while a capture lives gets the capture's level too.
        logger("corvane.test.late")->debug("late line");
        EXPECT_EQ(capture.count("late line"), 1u);
        capture.clear();
        EXPECT_TRUE(capture.lines().empty());
    }
    EXPECT_FALSE(log->should_log(spdlog::level::debug));
    EXPECT_FALSE(logger("corvane.test.late")->should_log(spdlog::level::debug));
}

TEST(Logging, SetLogLevelReachesEveryLogger) {
    const auto log = logger("corvane.test.level");
    setLogLevel(spdlog::level::warn);
    EXPECT_FALSE(log->should_log(spdlog::level::info));
    // A logger first requested after the change starts at the current level, not at a default.
    EXPECT_FALSE(logger("corvane.test.newer")->should_log(spdlog::level::info));
    EXPECT_EQ(stderrLogSink()->level(), spdlog::level::warn);
    setLogLevel(spdlog::level::info);
    EXPECT_TRUE(log->should_log(spdlog::level::info));
}

// Notice sits between info and warning: at it the info lines go and the notices stay, under their own
// word; above it the notices go too.
TEST(Logging, TheNoticeLevelKeepsNoticesAndDropsInfo) {
    const auto log = logger("corvane.test.notice");
    struct Case {
        LogLevel level;
        std::string lines;
    };
    // Each row holds the lines that survive at its level, in the order they are logged below.
    // Nothing is logged above warning, so error leaves no output.
    const std::vector<Case> cases = {
        {LogLevel::debug, "debug fine\ninfo plain\nnotice clock 5\nwarning odd\n"},
        {LogLevel::info, "info plain\nnotice clock 5\nwarning odd\n"},
        {LogLevel::notice, "notice clock 5\nwarning odd\n"},
        {LogLevel::warning, "warning odd\n"},
        {LogLevel::error, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        std::ostringstream out;
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
        // spdlog has no notice level of its own, so the level word is left to the formatter from
        // logFormatter, which writes "notice" for such lines.
        sink->set_formatter(logFormatter("%* %v"));
        addLogSink(sink);
        setLogLevel(c.level);
        log->debug("fine");
        log->info("plain");
        logNotice(*log, "clock {}", 5);
        log->warn("odd");
        removeLogSink(sink);
        EXPECT_EQ(out.str(), c.lines);
    }
    setLogLevel(LogLevel::info);
    EXPECT_EQ(logLevel(), spdlog::level::info);
    EXPECT_TRUE(noticesShown());
    // The older form by spdlog's levels: notices go with info.
    setLogLevel(spdlog::level::warn);
    EXPECT_FALSE(noticesShown());
    setLogLevel(spdlog::level::info);
    EXPECT_TRUE(noticesShown());
}

} // namespace
} // namespace corvane::engine
