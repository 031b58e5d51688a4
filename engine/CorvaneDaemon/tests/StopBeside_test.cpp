#include "CorvaneDaemon/StopBeside.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

namespace corvane::daemon {
namespace {

// The daemon's stop, whether or not a thread can start for the server's half: both halves run, and
// the half that waits for the other finds it done, so the stop neither ends the process nor hangs.
TEST(StopBeside, BothHalvesRunWhetherOrNotAThreadStarts) {
    const engine::ThreadStart plain;
    const engine::ThreadStart atTheLimit = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    const engine::ThreadStart outOfMemory = [](std::function<void()>) -> std::thread {
        throw std::bad_alloc();
    };
    const struct {
        const char* name;
        const engine::ThreadStart& start;
        bool besideOnItsOwnThread;
    } cases[] = {{"a thread starts", plain, true},
                 {"at the thread limit", atTheLimit, false},
                 {"no memory for the thread", outOfMemory, false}};
    for (const auto& c : cases) {
        std::mutex mutex;
        std::condition_variable changed;
        bool hereDone = false;
        bool besideSawHereDone = false;
        std::thread::id besideRanOn;
        const auto beside = [&] {
            std::unique_lock lock(mutex);
            besideRanOn = std::this_thread::get_id();
            // As the server's stop waits for the streams the stores end; bounded, so a wrong order
            // fails here instead of hanging the test.
            besideSawHereDone = changed.wait_for(lock, std::chrono::seconds(10), [&] { return hereDone; });
        };
        const auto here = [&] {
            std::lock_guard lock(mutex);
            hereDone = true;
            changed.notify_all();
        };
        std::optional<std::string> why;
        ASSERT_NO_THROW(why = stopBeside(c.start, beside, here)) << c.name;
        EXPECT_TRUE(hereDone) << c.name;
        EXPECT_TRUE(besideSawHereDone) << c.name;
        EXPECT_EQ(besideRanOn != std::this_thread::get_id(), c.besideOnItsOwnThread) << c.name;
        EXPECT_EQ(why.has_value(), !c.besideOnItsOwnThread) << c.name;
        if (why)
            EXPECT_FALSE(why->empty()) << c.name;
    }
}

} // namespace
} // namespace corvane::daemon
