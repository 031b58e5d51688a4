// A pool whose threads cannot all start ends those that did and says why.
#include "CorvaneClient/Link/CallPool.hpp"
#include "ThreadRefusals.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

using corvane::app::CallPool;
using corvane::app::CallUnstarted;

TEST(CallPoolStart, AThreadThatCannotStartEndsThoseStartedAndFailsInWords) {
    for (const auto& refusal : corvane::testing::threadRefusals()) {
        for (int refusedAt = 1; refusedAt <= 3; ++refusedAt) {
            SCOPED_TRACE(std::string(refusal.name) + ", thread " + std::to_string(refusedAt) + " of 3");
            int starts = 0;
            std::atomic<int> ended{0};
            const corvane::app::ThreadStart start = [&](std::function<void()> entry) {
                // With refusedAt 2 the first call hands back a running thread and the second is
                // refused.
                if (++starts == refusedAt) {
                    refusal.refuse();
                }
                return std::thread([entry = std::move(entry), &ended] {
                    // The count goes up after the pool's entry has returned, so it shows threads
                    // that finished, not ones merely told to stop.
                    entry();
                    ++ended;
                });
            };
            try {
                CallPool pool(3, "test.pool", 0, start);
                ADD_FAILURE() << "made a pool short of a thread";
            } catch (const CallUnstarted& e) {
                EXPECT_EQ(std::string(e.what()),
                          "the app could not start a thread for the call: " + refusal.what);
            }
            // Read straight after the constructor threw, with no wait here, so the count is right
            // only if the pool waited for its threads before throwing. Refusal at the first thread
            // expects 0, at the third 2.
            EXPECT_EQ(ended.load(), refusedAt - 1) << "every thread that started has ended";
        }
    }
}

} // namespace
