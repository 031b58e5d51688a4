#include "ManualMainQueue.hpp"
#include "Session/AudioOutputs.hpp"
#include "ThreadRefusals.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

namespace corvane::app {
namespace {

// ALSA configurations that name no default PCM made PortAudio abort the whole process; they list
// nothing and name no default instead. A named default is still found.
TEST(AudioOutputsTest, AnAlsaConfigurationWithoutADefaultListsNothing) {
    struct Case {
        const char* config;
        bool listsDefault;
    };
    const Case cases[] = {
        {"# nothing at all\n", false},
        {"pcm.quiet { type null }\n", false},
        {"pcm.default { type null }\n", true},
    };
    const char* before = std::getenv("ALSA_CONFIG_PATH");
    const std::string kept = before ? before : "";
    // A file each: ALSA reads its configuration again when the path changes, not on a rewrite
    // within the same second.
    const auto dir = std::filesystem::temp_directory_path() / ("corvane-alsa-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const Case& c : cases) {
        const auto file = dir / (std::to_string(n++) + ".conf");
        std::ofstream(file) << c.config;
        ::setenv("ALSA_CONFIG_PATH", file.c_str(), 1);
        const AudioOutputList found = DefaultAudioOutputs::enumerate();
        if (c.listsDefault) {
            EXPECT_EQ(found.defaultName, "default") << c.config;
        } else {
            EXPECT_EQ(found, AudioOutputList{}) << c.config;
        }
    }
    if (before) {
        ::setenv("ALSA_CONFIG_PATH", kept.c_str(), 1);
    } else {
        ::unsetenv("ALSA_CONFIG_PATH");
    }
    std::filesystem::remove_all(dir);
}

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
// A worker that cannot start fails the making in words, and nothing is enumerated.
TEST(AudioOutputsTest, AWorkerThatCannotStartFailsInWords) {
    for (const auto& refusal : corvane::testing::threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        auto queue = std::make_shared<testing::ManualMainQueue>();
        int enumerations = 0;
        try {
            DefaultAudioOutputs outputs(
                queue,
                [&] {
                    ++enumerations;
                    return AudioOutputList{};
                },
                [&](std::function<void()> entry) {
                    refusal.refuse();
                    return std::thread(std::move(entry));
                });
            ADD_FAILURE() << "made without its worker";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "the thread that lists the audio outputs could not start: " + refusal.what);
        }
        queue->runQueued();
        EXPECT_EQ(enumerations, 0);
    }
}

} // namespace corvane::app
