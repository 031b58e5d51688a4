#include "ManualMainQueue.hpp"
#include "Session/AudioOutputs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace corvane::app {
namespace {

// The outputs come from a worker: none at first, the list once the main queue has run its post.
TEST(AudioOutputsTest, TheListArrivesThroughTheMainQueue) {
    auto queue = std::make_shared<testing::ManualMainQueue>(testing::ManualMainQueue::Time::real);
    DefaultAudioOutputs outputs(queue);
    int arrivals = 0;
    outputs.arrived = [&] { ++arrivals; };
    EXPECT_EQ(outputs.outputs(), std::nullopt) << "nothing before the queue runs";
    ASSERT_TRUE(queue->runUntil([&] { return arrivals == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(outputs.outputs());
    // A listed default names itself; an unknown UID names nothing.
    EXPECT_EQ(AudioOutputName::lookup("", outputs.outputs()), outputs.outputs()->defaultName);
    EXPECT_EQ(AudioOutputName::lookup("no such output \x01", outputs.outputs()), std::nullopt);
    const auto first = outputs.outputs();
    outputs.refresh();
    EXPECT_EQ(outputs.outputs(), first) << "the list stays until the new one arrives";
    ASSERT_TRUE(queue->runUntil([&] { return arrivals == 2; }, std::chrono::seconds(30)));
}

// An audio system that answers only when the test lets it: each enumeration waits to be let go,
// and gives the outputs "out <n>" for the n-th call.
class HeldAudioSystem {
public:
    AudioOutputList enumerate() {
        std::unique_lock lock(mu_);
        ++calls_;
        const int call = calls_;
        changed_.notify_all();
        // Bounded, so a caller that waits on the worker shows as a failure rather than a hang.
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_ >= call; })) {
            gaveUp_ = true;
        }
        onWorker_ = onWorker_ && std::this_thread::get_id() != owner_;
        return AudioOutputList{{"out " + std::to_string(call)}, "out " + std::to_string(call)};
    }
    // Waits until the n-th enumeration has begun.
    bool begun(int n) {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_ >= n; });
    }
    void release(int n) {
        const std::lock_guard lock(mu_);
        released_ = n;
        changed_.notify_all();
    }
    int calls() {
        const std::lock_guard lock(mu_);
        return calls_;
    }
    bool gaveUp() {
        const std::lock_guard lock(mu_);
        return gaveUp_;
    }
    bool onWorker() {
        const std::lock_guard lock(mu_);
        return onWorker_;
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    int calls_ = 0;
    int released_ = 0;
    bool gaveUp_ = false;
    bool onWorker_ = true;
    const std::thread::id owner_ = std::this_thread::get_id();
};

// Refreshes asked while an enumeration is stuck return at once and fold into one more enumeration,
// whose list lands after the first's.
TEST(AudioOutputsTest, RefreshesDuringAnEnumerationNeverWaitAndFoldIntoOne) {
    auto queue = std::make_shared<testing::ManualMainQueue>(testing::ManualMainQueue::Time::real);
    HeldAudioSystem system;
    DefaultAudioOutputs outputs(queue, [&] { return system.enumerate(); });
    int arrivals = 0;
    outputs.arrived = [&] { ++arrivals; };
    ASSERT_TRUE(system.begun(1));
    outputs.refresh();
    outputs.refresh();
    outputs.refresh();
    EXPECT_FALSE(system.gaveUp()) << "a refresh waited on the stuck enumeration";
    EXPECT_EQ(system.calls(), 1);
    EXPECT_EQ(outputs.outputs(), std::nullopt);

    system.release(1);
    ASSERT_TRUE(queue->runUntil([&] { return arrivals == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(outputs.outputs()->defaultName, "out 1");
    ASSERT_TRUE(system.begun(2)) << "the folded refresh runs after the first";
    system.release(2);
    ASSERT_TRUE(queue->runUntil([&] { return arrivals == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(outputs.outputs()->defaultName, "out 2");
    EXPECT_EQ(system.calls(), 2) << "three refreshes during one enumeration make one more";
    EXPECT_TRUE(system.onWorker());

    // A refresh once all is quiet starts a third.
    outputs.refresh();
    ASSERT_TRUE(system.begun(3));
    system.release(3);
    ASSERT_TRUE(queue->runUntil([&] { return arrivals == 3; }, std::chrono::seconds(30)));
    EXPECT_EQ(outputs.outputs()->defaultName, "out 3");
    EXPECT_FALSE(system.gaveUp());
}

// A list still in the queue when its owner goes lands nowhere.
TEST(AudioOutputsTest, AListPostedAfterTheOwnerWentIsDropped) {
    auto queue = std::make_shared<testing::ManualMainQueue>(testing::ManualMainQueue::Time::real);
    HeldAudioSystem system;
    int arrivals = 0;
    {
        DefaultAudioOutputs outputs(queue, [&] { return system.enumerate(); });
        outputs.arrived = [&] { ++arrivals; };
        ASSERT_TRUE(system.begun(1));
        system.release(1);
        outputs.refresh();
        ASSERT_TRUE(system.begun(2));
        system.release(2);
    }
    queue->runQueued();
    EXPECT_EQ(arrivals, 0);
}

} // namespace
} // namespace corvane::app
