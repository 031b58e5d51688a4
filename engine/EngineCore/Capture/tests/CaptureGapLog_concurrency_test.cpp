#include "EngineCore/Capture/CaptureGapLog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvane::engine {
namespace {

// Gap k is (k * 1000, k + 1): a reader can tell a gap's number from its contents, so a torn or
// misplaced gap shows.
TEST(CaptureGapLogConcurrency, AReaderRacingTheWriterSeesWholeGapsInOrderOrCountsThemMissed) {
    constexpr std::uint64_t total = 50000;
    CaptureGapLog log;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint64_t k = 0; k < total; ++k) {
            log.dropped(k * 1000, k + 1);
            log.delivered();
        }
        done = true;
    });
    std::uint64_t cursor = 0;
    std::uint64_t seen = 0;
    std::uint64_t missed = 0;
    std::uint64_t bad = 0;
    std::uint64_t expectedNext = 0; // the number the next gap must have at least
    for (;;) {
        const bool finished = done.load();
        const auto read = log.read(cursor);
        for (const CaptureGap& gap : read.gaps) {
            const std::uint64_t k = gap.fromSample / 1000;
            bad += gap.fromSample % 1000 != 0 || gap.samples != k + 1 || k < expectedNext;
            expectedNext = k + 1;
        }
        seen += read.gaps.size();
        missed += read.missed;
        cursor = read.next;
        if (finished && cursor == total) {
            break;
        }
    }
    writer.join();
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(seen + missed, total);
}

} // namespace
} // namespace corvane::engine
