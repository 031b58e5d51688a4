/*
 * Checks that interval and event marks are counted only while a switch is on, that counting holds
 * across threads, and that a periodic reporter sets the switch from the logger's level and logs
 * the new counts. The switch and the totals are static and outlive a test, so the fixture turns
 * the switch off afterwards and the direct interval checks compare with a total read beforehand. A
 * token from begin carries the state at that moment and goes back to end under the same name.
 */
#include <gtest/gtest.h>

#include <system_error>
#include <thread>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/Signpost.hpp"

using corvane::engine::Signpost;

namespace {

class SignpostTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test that stops halfway cannot leave the switch on for
    // the next one.
    void TearDown() override { Signpost::setEnabled(false); }
};

TEST_F(SignpostTest, OffGivesInactiveTokensAndCountsNothing) {
    Signpost::setEnabled(false);
    const auto before = Signpost::totals(Signpost::Name::fft);
    const auto token = Signpost::begin(Signpost::Name::fft);
    EXPECT_FALSE(token.active);
    EXPECT_EQ(token.id, 0u);
    // Ending an inactive token must count nothing, so callers can pair begin and end without
    // asking whether tracing is on.
    Signpost::end(Signpost::Name::fft, token);
    Signpost::event(Signpost::Name::ringOverrun);
    const auto after = Signpost::totals(Signpost::Name::fft);
    EXPECT_EQ(after.intervals, before.intervals);
    EXPECT_EQ(Signpost::totals(Signpost::Name::ringOverrun).events, 0u);
}

TEST_F(SignpostTest, IntervalBegunWhileOnIsClosedAfterTracingStops) {
    Signpost::setEnabled(true);
    const auto before = Signpost::totals(Signpost::Name::ladderPass);
    const auto token = Signpost::begin(Signpost::Name::ladderPass);
    EXPECT_TRUE(token.active);
    EXPECT_NE(token.id, 0u);
    // The switch goes off between begin and end. The interval must still count, so the token's own
    // state decides and not the switch at the time of end.
    Signpost::setEnabled(false);
    Signpost::end(Signpost::Name::ladderPass, token);
    EXPECT_EQ(Signpost::totals(Signpost::Name::ladderPass).intervals, before.intervals + 1);
}

TEST_F(SignpostTest, IntervalsOnTwoThreadsGetDistinctIdentifiers) {
    Signpost::setEnabled(true);
    constexpr int perThread = 5000;
    const auto before = Signpost::totals(Signpost::Name::channelProcess);
    std::vector<std::uint64_t> ids[2];
    {
        // Each thread appends to its own vector, and the end of this block joins both, so the ids
        // and totals below are read after the last write.
        std::jthread a([&] {
            for (int i = 0; i < perThread; ++i) {
                const auto token = Signpost::begin(Signpost::Name::channelProcess);
                ids[0].push_back(token.id);
                Signpost::end(Signpost::Name::channelProcess, token);
            }
        });
        std::jthread b([&] {
            for (int i = 0; i < perThread; ++i) {
                const auto token = Signpost::begin(Signpost::Name::channelProcess);
                ids[1].push_back(token.id);
                Signpost::event(Signpost::Name::ringOverrun);
                Signpost::end(Signpost::Name::channelProcess, token);
            }
        });
    }
    std::vector<std::uint64_t> all(ids[0]);
    all.insert(all.end(), ids[1].begin(), ids[1].end());
    std::sort(all.begin(), all.end());
    // Equal ids would be neighbours after the sort, so reaching the end shows all 10,000 to be
    // distinct.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(Signpost::totals(Signpost::Name::channelProcess).intervals, before.intervals + 2 * perThread);
    // A lower bound, because no earlier total was read for this name and other tests in the
    // process may have added to it.
    EXPECT_GE(Signpost::totals(Signpost::Name::ringOverrun).events, std::uint64_t{perThread});
}

TEST_F(SignpostTest, NamesKeepTheirTexts) {
    const char* texts[] = {"blockIngest", "channelProcess", "ladderPass",     "ringOverrun",    "demodulate",
                           "fft",         "audioWrite",     "frameRingWrite", "persistenceAdd", "sweepRow"};
    // The index is cast to a Name, so the table must follow the order of the enum and hold
    // nameCount texts.
    for (std::size_t i = 0; i < Signpost::nameCount; ++i)
        EXPECT_EQ(Signpost::text(static_cast<Signpost::Name>(i)), texts[i]);
}

TEST_F(SignpostTest, ReporterFollowsTraceLevelAndLogsTotals) {
    corvane::engine::ScopedLogCapture capture(spdlog::level::debug);
    // The period of an hour keeps timed reports out of the test; the explicit reportOnce calls
    // decide when the level is read and the totals are logged.
    corvane::engine::SignpostReporter reporter(std::chrono::hours(1));
    EXPECT_FALSE(Signpost::isEnabled()); // the logger is at debug, not trace

    corvane::engine::ScopedLogCapture traceCapture(spdlog::level::trace);
    reporter.reportOnce();
    ASSERT_TRUE(Signpost::isEnabled());
    for (int i = 0; i < 3; ++i)
        Signpost::end(Signpost::Name::sweepRow, Signpost::begin(Signpost::Name::sweepRow));
    Signpost::event(Signpost::Name::ringOverrun);
    reporter.reportOnce();
    EXPECT_EQ(traceCapture.count("sweepRow: 3 intervals"), 1u);
    EXPECT_EQ(traceCapture.count("ringOverrun: 1 events"), 1u);
    for (const auto& line : traceCapture.lines())
        EXPECT_EQ(line.logger, "corvane.signpost");
    // Nothing new: nothing logged.
    traceCapture.clear();
    reporter.reportOnce();
    EXPECT_TRUE(traceCapture.lines().empty());
}

TEST_F(SignpostTest, ReporterThreadReportsEveryPeriod) {
    corvane::engine::ScopedLogCapture capture(spdlog::level::trace);
    corvane::engine::SignpostReporter reporter(std::chrono::milliseconds(10));
    // The capture set the level to trace before the reporter was built, so construction alone has
    // to turn the marks on.
    ASSERT_TRUE(Signpost::isEnabled());
    Signpost::end(Signpost::Name::fft, Signpost::begin(Signpost::Name::fft));
    // The period is 10 ms; the 30 seconds only bound the wait on a slow machine.
    EXPECT_TRUE(capture.waitFor("fft: 1 intervals", std::chrono::seconds(30)));
}

// No thread can start for the reporter: it fails in words and leaves the marks off, so the sample
// path does not count for a report that never comes.
TEST_F(SignpostTest, AReporterThatCannotStartLeavesTheMarksOff) {
    corvane::engine::ScopedLogCapture capture(spdlog::level::trace);
    // Takes the place of the real thread start and throws the error std::jthread raises when the
    // system has no thread left. The system's text for that error ends the message expected below.
    const corvane::engine::JThreadStart refuse = [](std::function<void(std::stop_token)>) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    try {
        corvane::engine::SignpostReporter reporter(std::chrono::milliseconds(10), refuse);
        ADD_FAILURE() << "a reporter without its thread";
    } catch (const corvane::engine::EngineError& error) {
        EXPECT_EQ(error.code(), "INTERNAL");
        EXPECT_EQ(error.message(),
                  "signpost report thread could not start: Resource temporarily unavailable");
    }
    EXPECT_FALSE(Signpost::isEnabled());
}

} // namespace
