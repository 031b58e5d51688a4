/*
 * Checks the words an outcome of a sweep gets in the log, including the singular for one hit.
 */
#include "SessionHarness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::app {
namespace {

using testing::OpenSession;

// Makes n hits 25 kHz apart, so 3 gives 156'800'000, 156'825'000 and 156'850'000 Hz. For a Found
// outcome just their number reaches the words; an Empty one ignores even that, as the case with
// three hits shows.
SweepResult hits(size_t n) {
    SweepResult r;
    for (size_t i = 0; i < n; ++i) {
        SweepHit h;
        h.hz = 156'800'000 + i * 25'000;
        r.hits.push_back(h);
    }
    return r;
}

TEST(SweepWords, EachOutcomeInTheLogLinesWords) {
    const struct {
        SweepOutcome outcome;
        std::string words;
    } cases[] = {
        {{SweepOutcome::Running{SweepProgress("step 3/12, 1 found")}}, "running, step 3/12, 1 found"},
        {{SweepOutcome::Running{SweepProgress("")}}, "running, "},
        {{SweepOutcome::Found{hits(1)}}, "1 hit"},
        {{SweepOutcome::Found{hits(2)}}, "2 hits"},
        {{SweepOutcome::Found{hits(0)}}, "0 hits"},
        {{SweepOutcome::Empty{hits(3)}}, "nothing on the air"},
        {{SweepOutcome::Failed{"The daemon no longer lists the sweep"}},
         "failed: The daemon no longer lists the sweep"},
        {{SweepOutcome::Cancelled{}}, "cancelled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpenSession::words(c.outcome), c.words);
    }
}

} // namespace
} // namespace corvane::app
