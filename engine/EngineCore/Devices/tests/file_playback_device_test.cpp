/*
 * Plays small recordings from a temporary directory through a file playback device and checks its
 * descriptor, refusals, block order, pacing and stops. Blocks and state changes go to a recorder,
 * which the tests wait on before they compare. Pacing tests use a fake clock, so deadlines can be
 * compared to the nanosecond. Hooks passed to the constructor replace thread creation and file
 * opening, to make a start fail at a chosen moment while promises hold the other threads in place.
 * A file that has ended leaves its device disconnected, so tests that stream again first stop it
 * and set it back to available.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

#include "EngineCore/BlockingWork.hpp"
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"
#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/Devices/IQFileReader.hpp"
#include "EngineCore/tests/support/CurrentThreadName.hpp"
#include "FakePlaybackClock.hpp"
#include "IQTestSupport.hpp"
#include "PlaybackRecorder.hpp"

namespace corvane::engine {
namespace {

using testing::errorOf;
using testing::TempDir;

// Frames in a full block. The looping test spells its numbers out for 16384, so a change of block
// size means reworking those arrays.
constexpr std::ptrdiff_t B = FilePlaybackDevice::blockSize;

// Works out the expected serial apart from the device. Each byte is xored in before the
// multiplication, and the loop variable is unsigned so that path bytes above 0x7f are not
// sign-extended.
std::string fnv1a(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text)
        h = (h ^ c) * 0x100000001b3ULL;
    // Sixteen hex digits and the terminating zero; the format pads with zeros, so the text always
    // has the same length.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

float firstI(const testing::PlaybackRecorder::Block& block) {
    float value;
    std::memcpy(&value, block.bytes.data(), sizeof value);
    return value;
}

TEST(FilePlaybackDevice, DescriptorFromTheFile) {
    TempDir dir;
    testing::writeCF32Pair(dir / "labelled", 96000, 48000, 146'520'000, ", \"label\": \"Bench\"");
    testing::writeCF32Pair(dir / "blank", 10, 48000, 1, ", \"label\": \"\"");
    testing::writeFile(dir / "bytes.cu8", std::string(20, '\x80'));
    testing::writeFile(dir / "bytes.json", testing::sidecarText(2'400'000, 7));
    // The model is the label when there is one, and otherwise the name of the sample file with its
    // extension, even if only the stem was given. The path keeps the form it was given in
    // (sidecar, sample file or stem) and loses only its "." and ".." parts.
    const struct {
        std::string given;
        std::string model;
        std::string normalised;
    } cases[] = {{"labelled.json", "Bench", "labelled.json"},
                 {"./sub/../labelled.cf32", "Bench", "labelled.cf32"},
                 {"blank", "blank.cf32", "blank"},
                 {"bytes", "bytes.cu8", "bytes"}};
    std::vector<std::string> serials;
    for (const auto& c : cases) {
        // A path that goes through "sub/.." resolves on disk only while "sub" exists. Creating it
        // again in later rounds does nothing.
        std::filesystem::create_directories(dir / "sub");
        const FilePlaybackDevice device(dir / c.given, true);
        const auto d = device.descriptor();
        const std::string path = dir / c.normalised;
        EXPECT_EQ(d.driver, "file");
        EXPECT_EQ(d.model, c.model) << c.given;
        EXPECT_EQ(d.serial, fnv1a(path)) << c.given;
        EXPECT_EQ(d.features.at("path"), FeatureValue(path));
        EXPECT_EQ(d.features.at("loop"), FeatureValue(true));
        // This holds for the cu8 recording too: the device reports the format it delivers, not the
        // one on disk.
        EXPECT_EQ(d.nativeFormat, SampleFormat::cf32);
        EXPECT_TRUE(d.gainElements.empty());
        EXPECT_EQ(d.state, DeviceState::available);
        serials.push_back(d.serial);
    }
    // Cases 0 and 1 are the same recording, reached once by its sidecar and once by its samples.
    EXPECT_NE(serials[0], serials[1]) << "the serial follows the path given";

    const FilePlaybackDevice device(dir / "labelled", false);
    const auto d = device.descriptor();
    // 96000 frames at 48000 per second last 2.0 s.
    EXPECT_EQ(d.features.at("duration_s"), FeatureValue(2.0));
    EXPECT_EQ(d.tuningRanges, (std::vector<FrequencyRange>{{146'520'000, 146'520'000}}));
    EXPECT_EQ(d.sampleRates, (std::vector<std::uint64_t>{48000}));
    EXPECT_TRUE(device.gains().empty());
}

TEST(FilePlaybackDevice, RefusesAnythingButTheFilesOwnSettings) {
    TempDir dir;
    testing::writeCF32Pair(dir / "rec", 10, 48000, 100'000'000);
    FilePlaybackDevice device(dir / "rec", false);
    const std::string id = device.descriptor().id.string();
    // The recording's own frequency and rate are accepted: a throw from either call would fail the
    // test here.
    device.tune(100'000'000);
    device.setSampleRate(48000);
    const struct {
        std::function<void()> call;
        std::string code;
        std::string message;
    } cases[] = {
        {[&] { device.tune(100'000'001); }, "FREQ_OUT_OF_RANGE",
         "100000001 Hz is outside the device tuning range"},
        {[&] { device.setSampleRate(48001); }, "RATE_UNSUPPORTED",
         "48001 sps is not a supported sample rate"},
        {[&] { device.setGain("TUNER", GainValue::db(10)); }, "GAIN_ELEMENT_UNKNOWN",
         "no gain element named TUNER"},
    };
    for (const auto& c : cases) {
        const auto error = errorOf(c.call);
        ASSERT_TRUE(error) << c.message;
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(error->target(), id);
    }
}

TEST(FilePlaybackDevice, NonLoopingFileEndsAsDisconnected) {
    TempDir dir;
    // 2 * 16384 + 7232 = 40000 frames, which come as blocks at 0, 16384 and 32768, the last one
    // short.
    testing::writeCF32Pair(dir / "rec", 2 * B + 7232);
    testing::PlaybackRecorder recorder;
    FilePlaybackDevice device(dir / "rec", false, false);
    device.setOnStateChange(recorder.stateCallback());
    device.startStreaming(CaptureID(), recorder.delivery());
    ASSERT_TRUE(recorder.waitForStates(1));
    const auto blocks = recorder.blocks();
    ASSERT_EQ(blocks.size(), 3u);
    const std::ptrdiff_t counts[] = {B, B, 7232};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[i].count, counts[i]);
        EXPECT_EQ(blocks[i].index, i * B);
        EXPECT_EQ(firstI(blocks[i]), static_cast<float>(i * B));
    }
    EXPECT_EQ(recorder.states(), (std::vector<DeviceState>{DeviceState::disconnected}));
    EXPECT_EQ(device.descriptor().state, DeviceState::disconnected);

    // The end of the file does not release the stream. Until a stop has been made a new start is
    // refused as busy; after the stop the refusal changes to detached, because the state is still
    // disconnected.
    const auto busy = errorOf([&] { device.startStreaming(CaptureID(), recorder.delivery()); });
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->code(), "DEVICE_BUSY");
    device.stopStreaming();
    const auto detached = errorOf([&] { device.startStreaming(CaptureID(), recorder.delivery()); });
    ASSERT_TRUE(detached);
    EXPECT_EQ(detached->code(), "DEVICE_DETACHED");

    // Once the registry sets it back, a new stream counts from 0 again.
    device.setState(DeviceState::available);
    device.startStreaming(CaptureID(), recorder.delivery());
    ASSERT_TRUE(recorder.waitForStates(2));
    device.stopStreaming();
    // The first stream left blocks 0 to 2, so block 3 is the first of the second stream, and three
    // more make six.
    EXPECT_EQ(recorder.blocks().at(3).index, 0u);
    EXPECT_EQ(recorder.blocks().size(), 6u);
}

TEST(FilePlaybackDevice, LoopingRunsIndicesOnAcrossTheWrap) {
    TempDir dir;
    // 20000 frames are one full block and 3616 more. No block spans the wrap: the short one is
    // delivered first, then the next starts at index 20000 with file frame 0, and the one after it
    // at 20000 + 16384 = 36384.
    testing::writeCF32Pair(dir / "rec", 20000);
    testing::PlaybackRecorder recorder;
    FilePlaybackDevice device(dir / "rec", true, false);
    device.startStreaming(CaptureID(), recorder.delivery());
    ASSERT_TRUE(recorder.waitForBlocks(4));
    device.stopStreaming();
    const auto blocks = recorder.blocks();
    const std::ptrdiff_t counts[] = {B, 3616, B, 3616};
    const std::uint64_t indices[] = {0, 16384, 20000, 36384};
    const float first[] = {0, 16384, 0, 16384};
    // The stream may have delivered more than four blocks before the stop took effect, so only the
    // first four are compared.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(blocks[i].count, counts[i]) << i;
        EXPECT_EQ(blocks[i].index, indices[i]) << i;
        EXPECT_EQ(firstI(blocks[i]), first[i]) << i;
    }
}

TEST(FilePlaybackDevice, LoopingEmptyFileEnds) {
    TempDir dir;
    // With no frames there is nothing to repeat, so looping must not keep the stream alive: it
    // reports its end without delivering a block.
    testing::writeCF32Pair(dir / "rec", 0);
    testing::PlaybackRecorder recorder;
    FilePlaybackDevice device(dir / "rec", true, false);
    device.setOnStateChange(recorder.stateCallback());
    device.startStreaming(CaptureID(), recorder.delivery());
    ASSERT_TRUE(recorder.waitForStates(1));
    device.stopStreaming();
    EXPECT_TRUE(recorder.blocks().empty());
    EXPECT_EQ(recorder.states(), (std::vector<DeviceState>{DeviceState::disconnected}));
}

TEST(FilePlaybackDevice, PacingFollowsTheScheduleFromTheStart) {
    TempDir dir;
    constexpr std::uint64_t rate = 48000;
    testing::writeCF32Pair(dir / "rec", 7 * B, rate);
    // When a block falls due, in nanoseconds from the start: one block of 16384 frames at 48000
    // per second takes about 341.33 ms, so block 3 is due at 1024 ms.
    const auto due = [](std::int64_t block) {
        return static_cast<std::int64_t>(block * B / double(rate) * 1e9);
    };
    auto clock = std::make_shared<testing::FakePlaybackClock>();
    testing::PlaybackRecorder recorder;
    // This vector has no lock; the test reads it only after stopStreaming has returned.
    std::vector<std::int64_t> deliveredAt;
    recorder.onBlock = [&](std::size_t number) {
        deliveredAt.push_back(clock->nowNs());
        // Block 1's consumer stalls for three block periods.
        if (number == 1)
            clock->advance(due(3) + 1000);
    };
    FilePlaybackDevice device(dir / "rec", false, true, clock);
    device.setOnStateChange(recorder.stateCallback());
    device.startStreaming(CaptureID(), recorder.delivery());
    ASSERT_TRUE(recorder.waitForStates(1));
    device.stopStreaming();

    ASSERT_EQ(deliveredAt.size(), 7u);
    EXPECT_EQ(deliveredAt[0], 0) << "the first block goes at once";
    // Late blocks are allowed, early ones are not. The list of deadlines below shows that the
    // stall did not shift the schedule: block 5 is still awaited at its time counted from the
    // start.
    for (std::int64_t i = 0; i < 7; ++i)
        EXPECT_GE(deliveredAt[i], due(i)) << i;
    // Blocks 2 to 4 were late and went back to back; 5 and 6 waited again.
    EXPECT_EQ(clock->deadlines(), (std::vector<std::int64_t>{due(1), due(5), due(6)}));
}

TEST(FilePlaybackDevice, ASpeedPacesAtThatMultipleOfTheRate) {
    struct Case {
        double speed;
        double pace; // times the file's rate the blocks fall due at
    };
    // Zero and negative speeds fall back to 1.0. At 4.0 block 1 is due after about 85.3 ms, at 0.5
    // after about 682.7 ms.
    const std::vector<Case> cases = {{4.0, 4.0}, {0.5, 0.5}, {1.0, 1.0}, {0.0, 1.0}, {-3.0, 1.0}};
    constexpr std::uint64_t rate = 48000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        TempDir dir;
        testing::writeCF32Pair(dir / "rec", 4 * B, rate);
        auto clock = std::make_shared<testing::FakePlaybackClock>();
        testing::PlaybackRecorder recorder;
        FilePlaybackDevice device(dir / "rec", false, true, clock, c.speed);
        EXPECT_EQ(device.speed(), c.pace);
        device.setOnStateChange(recorder.stateCallback());
        device.startStreaming(CaptureID(), recorder.delivery());
        ASSERT_TRUE(recorder.waitForStates(1));
        device.stopStreaming();
        EXPECT_EQ(recorder.blocks().size(), 4u);
        std::vector<std::int64_t> due;
        // Four blocks make three waits, as block 0 goes out without one.
        for (std::int64_t block = 1; block < 4; ++block)
            due.push_back(static_cast<std::int64_t>(block * B / (double(rate) * c.pace) * 1e9));
        EXPECT_EQ(clock->deadlines(), due);
    }
}

TEST(FilePlaybackDevice, TheRegistryAttachesFileRadiosAtItsSpeed) {
    TempDir dir;
    testing::writeCF32Pair(dir / "first", 100);
    testing::writeCF32Pair(dir / "second", 200);
    auto registry = DefaultDeviceRegistry::create(std::nullopt, 1000, false);
    EXPECT_EQ(registry->filePlaybackSpeed(), 1.0);
    const auto before = registry->attachFileDevice(dir / "first.cf32", true);
    registry->setFilePlaybackSpeed(8.0);
    const auto after = registry->attachFileDevice(dir / "second.cf32", true);
    // A missing device and one of another kind both give -1.0, which matches neither expected
    // speed.
    const auto speedOf = [&](const DeviceID& id) {
        const auto file = std::dynamic_pointer_cast<FilePlaybackDevice>(registry->device(id));
        return file ? file->speed() : -1.0;
    };
    EXPECT_EQ(speedOf(before.id), 1.0) << "a radio keeps the speed it was attached at";
    EXPECT_EQ(speedOf(after.id), 8.0);
    registry->stop();
}

TEST(FilePlaybackDevice, StopCutsAPacingWaitShort) {
    TempDir dir;
    testing::writeCF32Pair(dir / "rec", 3 * B);
    auto clock = std::make_shared<testing::FakePlaybackClock>();
    clock->setHold(true);
    testing::PlaybackRecorder recorder;
    FilePlaybackDevice device(dir / "rec", false, true, clock);
    device.startStreaming(CaptureID(), recorder.delivery());
    // The stop must find the stream inside its wait for block 1. Coming earlier, it could end the
    // stream before block 0 and the count below would be 0.
    clock->awaitWaiting();
    device.stopStreaming();
    EXPECT_EQ(recorder.blocks().size(), 1u) << "the block that was waiting is not delivered";
}

// A stop of the device, begun now, and ready once it returns. It runs on a thread of its own that
// keeps the device, so a stop stuck for ever fails the test instead of hanging it.
std::future<void> stopInTheBackground(std::shared_ptr<FilePlaybackDevice> device) {
    // A future made from a promise does not block when it is destroyed, as one from std::async
    // does, so a caller can give up on a stuck stop. The promise is shared because the detached
    // thread may outlive that caller.
    auto stopped = std::make_shared<std::promise<void>>();
    auto returned = stopped->get_future();
    std::thread([device = std::move(device), stopped]() mutable {
        device->stopStreaming();
        // The reference goes before the result is set. Once the future is ready, this thread can
        // no longer be the one that destroys the device, perhaps after the test's recorder and
        // directory are gone.
        device.reset();
        stopped->set_value();
    }).detach();
    return returned;
}

// Whether a stop of the device returns within `limit`.
bool stopsWithin(std::shared_ptr<FilePlaybackDevice> device, std::chrono::seconds limit) {
    // When the limit passes, the stop goes on in its detached thread and keeps the device alive.
    return stopInTheBackground(std::move(device)).wait_for(limit) == std::future_status::ready;
}

// The start's refusal as "CODE message (target)", or what else escaped it.
template <typename Start> std::string refusalOf(Start start) {
    // Handlers are tried in order, so an EngineError is told with its code, message and target.
    // The texts "started" and "escaped: ..." match no prefix the tests look for, so they fail the
    // check and show up in its output.
    try {
        start();
    } catch (const EngineError& error) {
        return error.code() + " " + error.message() + " (" + error.target() + ")";
    } catch (const std::exception& error) {
        return std::string("escaped: ") + error.what();
    }
    return "started";
}

// A process at its thread limit: the first start cannot make the playback thread. The start fails
// with the words of a radio's I/O, and the radio is left as it was: a stop returns at once, a later
// start streams, and the device can be destroyed.
TEST(FilePlaybackDevice, AThreadThatCannotStartLeavesTheRadioIdle) {
    TempDir dir;
    testing::writeCF32Pair(dir / "rec", 100);
    testing::PlaybackRecorder recorder;
    int refusals = 1;
    // Stands in for the creation of threads and throws the error std::thread gives when the system
    // has none left. The counter is captured by reference, so the test can arm another refusal
    // later; at 0 the hook makes real threads.
    const FilePlaybackDevice::ThreadStart startThread = [&](std::function<void()> body) {
        if (refusals > 0) {
            --refusals;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    };
    auto device = std::make_shared<FilePlaybackDevice>(dir / "rec", false, false, nullptr, 1.0, startThread);
    const DeviceID id;
    device->assignID(id);
    const std::string refused = refusalOf([&] { device->startStreaming(CaptureID(), recorder.delivery()); });
    // Only the two ends are compared, since the system's own words for the error stand between
    // them.
    EXPECT_TRUE(refused.starts_with("DEVICE_IO playback thread could not start: ")) << refused;
    EXPECT_TRUE(refused.ends_with(" (" + id.string() + ")")) << refused;
    ASSERT_TRUE(stopsWithin(device, std::chrono::seconds(30)))
        << "the stop waits for a playback thread that never started";

    device->startStreaming(CaptureID(), recorder.delivery());
    ASSERT_TRUE(recorder.waitForBlocks(1));
    EXPECT_EQ(recorder.blocks().at(0).count, 100);
    EXPECT_EQ(recorder.blocks().at(0).index, 0u);
    device->stopStreaming();

    // Refused again, then destroyed without a stop of its own.
    device->setState(DeviceState::available); // the file's end disconnected it
    refusals = 1;
    const std::string again = refusalOf([&] { device->startStreaming(CaptureID(), recorder.delivery()); });
    EXPECT_TRUE(again.starts_with("DEVICE_IO ")) << again;
    ASSERT_TRUE(stopsWithin(device, std::chrono::seconds(30)));
    // The background stops gave up their references before they reported, so this is the last one
    // the test holds.
    device.reset();
}

// Whether a thread of this process is a blocking-work thread: a stop's wait runs on one.
bool blockingWorkThreadRuns() {
    const auto names = testing::threadNames();
    // Linux keeps at most 15 characters of a thread's name, so the full name is cut to the same
    // length before the comparison.
    return std::find(names.begin(), names.end(), BlockingWork::threadName.substr(0, 15)) != names.end();
}

// A stop that comes while the start is making its thread, which then cannot start: the stop returns
// once the start has failed, and the radio streams on a later start.
TEST(FilePlaybackDevice, AStopDuringAStartThatFailsReturnsOnceTheStartFailed) {
    TempDir dir;
    testing::writeCF32Pair(dir / "rec", 100);
    testing::PlaybackRecorder recorder;
    std::promise<void> entered;
    bool overlapped = false;
    int refusals = 1;
    const FilePlaybackDevice::ThreadStart startThread = [&](std::function<void()> body) {
        if (refusals > 0) {
            // The refusal is used up before the test is told to go on, because the stop may ask
            // this same hook for a thread and must get a real one.
            --refusals;
            entered.set_value();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Holds the start inside its thread creation until a blocking-work thread shows that
            // the stop is waiting. After 30 s it fails the start anyway, leaving `overlapped`
            // false for the test to report.
            while (!(overlapped = blockingWorkThreadRuns()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    };
    auto device = std::make_shared<FilePlaybackDevice>(dir / "rec", false, false, nullptr, 1.0, startThread);
    device->assignID(DeviceID());
    auto refused = std::async(std::launch::async, [&] {
        return refusalOf([&] { device->startStreaming(CaptureID(), recorder.delivery()); });
    });
    entered.get_future().wait();
    // Longer than the 30 s the hook may take, so a missing overlap does not show up here as a
    // stuck stop.
    ASSERT_TRUE(stopsWithin(device, std::chrono::seconds(60)))
        << "the stop waits for a thread that never started";
    const std::string refusal = refused.get();
    // The flag is a plain bool written on the starting thread; reading it is in order only after
    // refused.get() above.
    EXPECT_TRUE(overlapped) << "the stop never waited while the start was under way";
    EXPECT_TRUE(refusal.starts_with("DEVICE_IO playback thread could not start: ")) << refusal;

    device->startStreaming(CaptureID(), recorder.delivery());
    ASSERT_TRUE(recorder.waitForBlocks(1));
    EXPECT_EQ(recorder.blocks().at(0).count, 100);
    device->stopStreaming();
}

// The radio streams afresh: a start delivers a first block from sample 0, and its stop returns.
void expectAFreshStream(const std::shared_ptr<FilePlaybackDevice>& device,
                        testing::PlaybackRecorder& recorder) {
    // The device must be idle and available here. The recorder keeps the blocks of earlier
    // streams, so the first new one sits at position `before`.
    const std::size_t before = recorder.blocks().size();
    device->startStreaming(CaptureID(), recorder.delivery());
    ASSERT_TRUE(recorder.waitForBlocks(before + 1));
    EXPECT_EQ(recorder.blocks().at(before).index, 0u);
    EXPECT_TRUE(stopsWithin(device, std::chrono::seconds(60)));
}

// Whether the thread `tid` of this process sleeps (a wait on a condition, a lock or a semaphore).
bool threadSleeps(pid_t tid) {
    // In "41 (a b) S 1" the last bracket is at position 7 and the state letter at 9. For a thread
    // that has ended the file cannot be read, the line is empty and the answer is false.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), {});
    const auto name = line.rfind(')'); // the name may hold spaces and brackets
    return name != std::string::npos && line.size() > name + 2 && line[name + 2] == 'S';
}

// A stop that comes while the start opens the file, which then cannot be opened: the stop returns
// once the open has failed, and the radio streams on a later start.
TEST(FilePlaybackDevice, AStopDuringAnOpenThatFailsReturnsOnceTheOpenFailed) {
    TempDir dir;
    testing::writeCF32Pair(dir / "rec", 100);
    testing::PlaybackRecorder recorder;
    std::promise<void> opening;
    std::promise<void> failTheOpen;
    std::promise<pid_t> stopWaits;
    bool firstOpen = true;
    const FilePlaybackDevice::ReaderOpen openReader = [&](const std::string& path, std::ptrdiff_t maxBlock) {
        // Only the first open is held. When let go it opens a path that does not exist, so the
        // reader itself produces the error, and later opens use the real path.
        if (std::exchange(firstOpen, false)) {
            opening.set_value();
            failTheOpen.get_future().wait();
            return std::make_unique<IQFileReader>(dir / "gone", maxBlock);
        }
        return std::make_unique<IQFileReader>(path, maxBlock);
    };
    bool firstThread = true;
    const FilePlaybackDevice::ThreadStart startThread = [&](std::function<void()> body) {
        // The first thread asked for is the stop's: the start is still held in its open and has
        // not come to making a thread.
        if (!std::exchange(firstThread, false))
            return std::thread(std::move(body));
        // The stop's wait: the open fails only once that wait has begun.
        return std::thread([&stopWaits, body = std::move(body)] {
            // The thread gives its kernel id before it runs the body, so the test can look up its
            // state while it waits.
            stopWaits.set_value(::gettid());
            body();
        });
    };
    auto device = std::make_shared<FilePlaybackDevice>(dir / "rec", false, false, nullptr, 1.0, startThread,
                                                       openReader);
    device->assignID(DeviceID());
    auto refused = std::async(std::launch::async, [&] {
        return refusalOf([&] { device->startStreaming(CaptureID(), recorder.delivery()); });
    });
    opening.get_future().wait();
    auto stopped = stopInTheBackground(device);
    const pid_t waiting = stopWaits.get_future().get();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A sleeping thread is taken as the sign that the stop's wait has begun; only then is the open
    // made to fail. After 30 s the test goes on regardless, so that the start is not held for
    // ever.
    while (!threadSleeps(waiting) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    failTheOpen.set_value();
    const std::string refusal = refused.get();
    EXPECT_TRUE(refusal.starts_with("DEVICE_IO cannot stat sidecar: ")) << refusal;
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the stop waits for a playback thread that never started";

    expectAFreshStream(device, recorder);
}

// A stop overlaps a start that fails, and a second start begins before that stop has looked again.
// The stop returns without touching the second stream, which streams on until its own stop ends it;
// then the radio starts afresh.
TEST(FilePlaybackDevice, AStopOfAFailedStartLeavesTheNextStreamToItsOwnStop) {
    TempDir dir;
    testing::writeCF32Pair(dir / "rec", 100);
    testing::PlaybackRecorder recorder;
    // A looping stream whose pacing waits until it is cancelled: it never ends by itself.
    auto clock = std::make_shared<testing::FakePlaybackClock>();
    clock->setHold(true);
    std::promise<void> failing;
    std::promise<void> stopHeld;
    std::promise<void> letTheStopWait;
    // A plain int, although several threads count on it: the promises put the calls in order. Call
    // 1 ends only after call 2 has begun, and the second start, which makes call 3, follows the
    // end of the first.
    int calls = 0;
    const FilePlaybackDevice::ThreadStart startThread = [&](std::function<void()> body) {
        switch (++calls) {
        case 1: // the first start's playback thread: refused once the stop is under way
            failing.set_value();
            stopHeld.get_future().wait();
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        case 2: // the stop's wait: held until the second start has made its thread
            stopHeld.set_value();
            letTheStopWait.get_future().wait();
            return std::thread(std::move(body));
        default:
            return std::thread(std::move(body));
        }
    };
    auto device = std::make_shared<FilePlaybackDevice>(dir / "rec", true, true, clock, 1.0, startThread);
    device->assignID(DeviceID());
    auto refused = std::async(std::launch::async, [&] {
        return refusalOf([&] { device->startStreaming(CaptureID(), recorder.delivery()); });
    });
    // The stop may begin only when call 1 is inside the hook. Otherwise call 2 might not be the
    // stop's, and call 1 would wait for it without end.
    failing.get_future().wait();
    auto firstStop = stopInTheBackground(device);
    const std::string refusal = refused.get();
    EXPECT_TRUE(refusal.starts_with("DEVICE_IO playback thread could not start: ")) << refusal;

    device->startStreaming(CaptureID(), recorder.delivery());
    // A delivered block proves that the second stream has its thread before the stop from the
    // first start is let go.
    ASSERT_TRUE(recorder.waitForBlocks(1));
    letTheStopWait.set_value();
    ASSERT_EQ(firstStop.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the stop waits on the second stream, which nobody cancelled";
    // A third start serves as a probe: being refused as busy shows that the returning stop left
    // the second stream in place.
    const std::string busy = refusalOf([&] { device->startStreaming(CaptureID(), recorder.delivery()); });
    EXPECT_TRUE(busy.starts_with("DEVICE_BUSY ")) << "the second stream is still live: " << busy;

    ASSERT_TRUE(stopsWithin(device, std::chrono::seconds(60))) << "the second stream's own stop";
    // With the clock held, block 0 goes out at once and block 1 waits until the stop cancels it,
    // so one block is the whole stream.
    EXPECT_EQ(recorder.blocks().size(), 1u);
    expectAFreshStream(device, recorder);
}

TEST(FilePlaybackDevice, StemAttachedRadioOpensAndStreams) {
    TempDir dir;
    testing::writeCF32Pair(dir / "rec", 100);
    testing::PlaybackRecorder recorder;
    FilePlaybackDevice device(dir / "rec", false, false);
    device.open();
    device.startStreaming(CaptureID(), recorder.delivery());
    ASSERT_TRUE(recorder.waitForBlocks(1));
    // The stream is ended by close here, without a stopStreaming: the starts further down are
    // refused for the missing file and not as busy.
    device.close();
    EXPECT_EQ(recorder.blocks().at(0).count, 100);
    device.setState(DeviceState::available); // the file's end disconnected it

    // Once the pair is gone neither open nor a stream can use it; a failed start leaves no stream.
    std::filesystem::remove(dir / "rec.cf32");
    const auto unreadable = errorOf([&] { device.open(); });
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->code(), "DEVICE_IO");
    EXPECT_EQ(unreadable->message(), "IQ file is not readable");
    // The error from open names the path as it was given, the stem, and not the device's id.
    EXPECT_EQ(unreadable->target(), dir / "rec");
    // The second attempt must give the same file error; a stream left behind by the first would
    // turn it into a busy refusal.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto gone = errorOf([&] { device.startStreaming(CaptureID(), recorder.delivery()); });
        ASSERT_TRUE(gone);
        EXPECT_EQ(gone->message(), "cannot stat IQ file: No such file or directory");
    }
}

} // namespace
} // namespace corvane::engine
