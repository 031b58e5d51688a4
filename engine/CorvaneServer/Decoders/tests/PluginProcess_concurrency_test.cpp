#include "CorvaneServer/Decoders/PluginProcess.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "EngineCore/EngineError.hpp"
#include "TempDir.hpp"
#include "corvane/v1/bulk.pb.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Plug-ins made of shell: one zero byte on standard output is one empty record.
class PluginProcessConcurrency : public ::testing::Test {
protected:
    corvane::testing::TempDir dir_{"corv-plugin-tsan"};

    std::unique_ptr<PluginProcess> shell(const std::string& script) {
        auto p = std::make_unique<PluginProcess>("fake", "/bin/sh", std::vector<std::string>{"-c", script},
                                                 dir_.path());
        v1::StreamDescriptor d;
        d.set_stream_id("s1");
        d.set_kind(v1::AUDIO);
        d.mutable_audio()->set_sample_rate(48000);
        d.mutable_audio()->set_format(v1::F32);
        EXPECT_EQ(p->start(d, std::nullopt), PluginProcess::Start::started);
        return p;
    }
    static void waitUntilFull(PluginProcess& p) {
        for (auto until = Clock::now() + 10s;
             p.records().size() < RecordQueue::kCapacity && Clock::now() < until;) {
            std::this_thread::yield();
        }
        ASSERT_EQ(p.records().size(), RecordQueue::kCapacity);
    }
    static v1::Frame frame(std::uint64_t seq) {
        v1::Frame f;
        f.set_seq(seq);
        f.set_payload(std::string(512, '\x01'));
        return f;
    }
};

// The runner drains on its own thread while the reader is held back by a full queue and the
// plug-in is stopped: every record still arrives, then the end.
TEST_F(PluginProcessConcurrency, StopRacingAReaderHeldBackByAFullQueue) {
    constexpr std::size_t kRecords = 3 * RecordQueue::kCapacity;
    auto p = shell("head -c " + std::to_string(kRecords) + " /dev/zero; exec cat >/dev/null");
    waitUntilFull(*p);
    std::size_t taken = 0;
    std::thread runner([&] {
        while (!p->records().ended()) {
            if (p->records().pop(10s)) {
                ++taken;
            }
        }
    });
    p->stop();
    runner.join();
    EXPECT_EQ(taken, kRecords);
    EXPECT_EQ(p->child()->exits().pop(2s), 0);
}

// Destroying the process while its reader waits for room must wake and join that reader.
TEST_F(PluginProcessConcurrency, DestroyingWhileTheReaderWaitsForRoom) {
    for (int run = 0; run < 5; ++run) {
        auto p = shell("head -c " + std::to_string(2 * RecordQueue::kCapacity) +
                       " /dev/zero; exec cat >/dev/null");
        waitUntilFull(*p);
        std::thread runner([&] { (void)p->records().pop(1ms); });
        runner.join();
        p.reset();
    }
}

// A live writer and a waiting writer race the close: both end, the live one with skipped frames
// and the waiting one with the closed input, and the plug-in sees a clean end of its input.
TEST_F(PluginProcessConcurrency, WritersRacingCloseInput) {
    auto p = shell("exec cat >/dev/null");
    std::atomic<int> live{0}, waiting{0};
    std::atomic<bool> stopped{false};
    PluginWrite afterStop{};
    std::string waitingError;
    std::thread liveWriter([&] {
        for (std::uint64_t seq = 0; !stopped.load(); ++seq) {
            (void)p->writeFrame(frame(seq));
            live.fetch_add(1);
        }
        afterStop = p->writeFrame(frame(0));
    });
    std::thread waitingWriter([&] {
        try {
            for (std::uint64_t seq = 0;; ++seq) {
                p->writeWaiting(frame(seq), {});
                waiting.fetch_add(1);
            }
        } catch (const engine::EngineError& e) {
            waitingError = e.message();
        }
    });
    while (live.load() < 200 || waiting.load() < 200) {
        std::this_thread::yield();
    }
    p->stop();
    stopped = true;
    liveWriter.join();
    waitingWriter.join();
    EXPECT_EQ(afterStop, PluginWrite::skipped);
    EXPECT_EQ(waitingError, "fake's input is closed");
    EXPECT_EQ(p->child()->exits().pop(2s), 0);
}

} // namespace
} // namespace corvane::server
