#include "ManualMainQueue.hpp"
#include "Session/AudioOutputs.hpp"

#include <gtest/gtest.h>

#include <chrono>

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

} // namespace
} // namespace corvane::app
