#include "EngineCore/Devices/FifoWorker.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;

TEST(FifoWorkerConcurrency, RunsEachPostersTasksInPostingOrderOneAtATime) {
    FifoWorker worker("test.fifo");
    worker.start();
    constexpr int posters = 4;
    constexpr int perPoster = 500;
    std::vector<std::vector<int>> seen(posters);
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perPoster; ++i)
                ASSERT_TRUE(worker.post([&, p, i] {
                    if (running.fetch_add(1) != 0)
                        overlapped.store(true);
                    seen[p].push_back(i); // only the worker thread touches seen
                    running.fetch_sub(1);
                }));
        });
    for (auto& thread : threads)
        thread.join();
    worker.stop(); // runs what is queued first

    EXPECT_FALSE(overlapped.load());
    for (const auto& order : seen) {
        ASSERT_EQ(order.size(), static_cast<std::size_t>(perPoster));
        for (int i = 0; i < perPoster; ++i)
            EXPECT_EQ(order[i], i);
    }
}

TEST(FifoWorkerConcurrency, RefusesTasksWhileStoppedAndServesAgainAfterStart) {
    FifoWorker worker("test.fifo");
    EXPECT_FALSE(worker.post([] {}));
    worker.start();
    std::promise<bool> onWorker;
    ASSERT_TRUE(worker.post([&] { onWorker.set_value(worker.onWorkerThread()); }));
    EXPECT_TRUE(onWorker.get_future().get());
    EXPECT_FALSE(worker.onWorkerThread());
    worker.stop();
    EXPECT_FALSE(worker.post([] {}));
    worker.start();
    std::promise<void> ran;
    ASSERT_TRUE(worker.post([&] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    worker.stop(); // before the promises it writes go away
}

// The owner's last reference dropping inside a task destroys the worker on its own thread: it must
// detach rather than join itself, and the tasks still queued then run harmlessly.
TEST(FifoWorkerConcurrency, AWorkerDestroyedByItsOwnTaskDetaches) {
    struct Shared {
        std::mutex gate;
        std::promise<void> destroyed;
        std::promise<void> laterRan;
    };
    auto shared = std::make_shared<Shared>(); // the detached thread may outlive this test's frame
    auto destroyed = shared->destroyed.get_future();
    auto laterRan = shared->laterRan.get_future();
    auto worker = std::make_shared<FifoWorker>("test.fifo");
    worker->start();
    auto* raw = worker.get();
    std::unique_lock hold(shared->gate);
    ASSERT_TRUE(raw->post([shared, owner = std::move(worker)]() mutable {
        { std::lock_guard wait(shared->gate); }
        owner.reset();
        shared->destroyed.set_value();
    }));
    ASSERT_TRUE(raw->post([shared] { shared->laterRan.set_value(); }));
    hold.unlock();
    EXPECT_EQ(destroyed.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(laterRan.wait_for(10s), std::future_status::ready);
}

} // namespace
} // namespace corvane::engine
