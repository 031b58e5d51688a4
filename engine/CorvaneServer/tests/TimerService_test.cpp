// The timer service when a worker cannot start: the construction fails in words and leaves no worker
// running.

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "CorvaneServer/TimerService.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {
namespace {

TEST(TimerService, AWorkerThatCannotStartEndsTheOnesStartedAndFailsInWords) {
    for (const std::size_t refused : {0u, 1u, 3u}) {
        std::atomic<int> started = 0;
        std::atomic<int> ended = 0;
        std::size_t asked = 0;
        const engine::ThreadStart start = [&](std::function<void()> body) {
            if (asked++ == refused)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread([&, body = std::move(body)] {
                ++started;
                body();
                ++ended;
            });
        };
        try {
            TimerService timers(4, start);
            ADD_FAILURE() << "worker " << refused << " was refused, yet the service was made";
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(error.code(), "INTERNAL") << refused;
            EXPECT_TRUE(error.message().starts_with("timer worker thread could not start: "))
                << error.message();
        }
        // Joined before the constructor threw: every worker that started has ended by now.
        EXPECT_EQ(started.load(), ended.load()) << refused;
        EXPECT_EQ(asked, refused + 1) << "no start is tried after a refusal";
    }
}

} // namespace
} // namespace corvane::server
