#include "CorvaneServer/Decoders/Notifier.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "CorvaneServer/Decoders/tests/FakeNotificationDelivery.hpp"
#include "EngineCore/Logging.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using testing::DeliveryLog;
using testing::FakeNotificationDelivery;

constexpr int kRecords = 20'000;

std::uint64_t loggedDrops(const engine::ScopedLogCapture& capture) {
    static const std::regex drop("dropped ([0-9]+) notifications");
    std::uint64_t total = 0;
    for (const auto& message : capture.messages(spdlog::level::warn)) {
        std::smatch match;
        if (std::regex_search(message, match, drop)) {
            total += std::stoull(match[1]);
        }
    }
    return total;
}

// One thread notifies as fast as it can while the job ends from another: every record accepted
// before the end is delivered once and in order, or dropped and counted; later ones are refused.
// The worker may not have run at all by the end on a busy machine, so a stop may deliver nothing.
TEST(NotifierConcurrency, RecordsKeepComingWhileTheJobEnds) {
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "stop" : "finish");
        auto log = std::make_shared<DeliveryLog>();
        engine::ScopedLogCapture capture(spdlog::level::warn);
        v1::NotifyTarget target;
        target.set_webhook("http://127.0.0.1:9/");
        Notifier notifier("job_c", target, std::make_unique<FakeNotificationDelivery>(log));
        std::atomic<int> sent{0};
        std::thread producer([&] {
            for (int n = 1; n <= kRecords; ++n) {
                v1::DecodeRecord r;
                r.set_record_id(std::to_string(n));
                notifier.notify(r);
                sent.store(n);
            }
        });
        while (sent.load() < kRecords / 4) {
            std::this_thread::yield();
        }
        // Records 1 … before were accepted; one past after may still have been, none later.
        const int before = sent.load();
        notifier.finish();
        const int after = sent.load() + 1;
        if (stopping) {
            notifier.stop();
        }
        producer.join();
        if (!stopping) {
            // finish() still announces what is queued, the newest accepted record last.
            std::unique_lock lock(log->mutex);
            EXPECT_TRUE(log->changed.wait_for(
                lock, 30s,
                [&] { return !log->calls.empty() && std::stoi(log->calls.back().recordId) >= before; }))
                << log->calls.size() << " delivered";
        }
        notifier.stop();

        const auto delivered = log->recordIds();
        for (std::size_t i = 1; i < delivered.size(); ++i) {
            ASSERT_LT(std::stoi(delivered[i - 1]), std::stoi(delivered[i]));
        }
        // Every record up to before was accepted, and so was every one up to the newest delivered.
        int accepted = before;
        if (!delivered.empty()) {
            const int newest = std::stoi(delivered.back());
            EXPECT_LE(newest, after);
            accepted = std::max(accepted, newest);
        }
        const std::uint64_t accounted = delivered.size() + loggedDrops(capture);
        EXPECT_GE(accounted, static_cast<std::uint64_t>(accepted));
        EXPECT_LE(accounted, static_cast<std::uint64_t>(after));
    }
}

// The real hook path under several jobs at once, each ended while its hooks run.
TEST(NotifierConcurrency, ShellHooksOfSeveralJobsEndCleanly) {
    std::vector<std::unique_ptr<Notifier>> notifiers;
    v1::NotifyTarget target;
    target.set_shell("cat > /dev/null");
    for (int job = 0; job < 4; ++job) {
        notifiers.push_back(std::make_unique<Notifier>("job_" + std::to_string(job), target,
                                                       std::make_unique<DefaultNotificationDelivery>(200ms)));
    }
    std::vector<std::thread> producers;
    for (auto& notifier : notifiers) {
        producers.emplace_back([&notifier] {
            for (int n = 0; n < 40; ++n) {
                v1::DecodeRecord r;
                r.set_record_id("rec_" + std::to_string(n));
                notifier->notify(r);
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    std::this_thread::sleep_for(50ms);
    for (auto& notifier : notifiers) {
        notifier->stop();
    }
    for (auto& producer : producers) {
        producer.join();
    }
    notifiers.clear();
}

} // namespace
} // namespace corvane::server
