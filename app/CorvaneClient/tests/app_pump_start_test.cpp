// A pump whose stream cannot be made starts no thread and makes no call.
#include "CorvaneClient/Link/Pump.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <string>

namespace {
// The message of a stream whose allocation fails.
struct Unmade {};
} // namespace

namespace corvane::app {

// The stream as it is when memory runs out while making it.
template <> class ClientStream<Unmade> {
public:
    ClientStream(std::shared_ptr<StreamBuffer<Unmade>>, std::function<void()>) { throw std::bad_alloc(); }
    void adopt(std::jthread) noexcept {}
};

} // namespace corvane::app

namespace {

using namespace std::chrono_literals;

TEST(PumpStart, AStreamThatCannotBeMadeLeavesNoCallRunning) {
    auto calls = std::make_shared<corvane::link::OpenCalls>();
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    bool called = false;
    // A call that ends only when the test says so, as a stream the daemon keeps open.
    auto body = [&](grpc::ClientContext&, auto&&) {
        std::unique_lock lock(mu);
        called = true;
        cv.wait(lock, [&] { return released; });
        return grpc::Status::OK;
    };
    auto attempt = std::async(std::launch::async, [&]() -> std::string {
        try {
            (void)corvane::app::pump<Unmade>(calls, 1, "test.pump", body);
            return "made";
        } catch (const std::bad_alloc&) {
            return "out of memory";
        }
    });
    const bool answered = attempt.wait_for(10s) == std::future_status::ready;
    {
        std::lock_guard lock(mu);
        released = true;
    }
    cv.notify_all();
    EXPECT_TRUE(answered) << "the failed pump waited for a call nobody can end";
    EXPECT_EQ(attempt.get(), "out of memory");
    std::lock_guard lock(mu);
    EXPECT_FALSE(called);
}

} // namespace
