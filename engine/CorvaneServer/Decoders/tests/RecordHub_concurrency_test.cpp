#include "CorvaneServer/Decoders/RecordHub.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corvane/v1/decode.pb.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;

// 3 jobs of 80 stay below every bound (256 kept, 256 queued), so nothing may be lost.
constexpr std::uint64_t kPerJob = 80;
const std::vector<std::string> kJobs = {"j1", "j2", "j3"};

// Runners publish their jobs while subscribers come and go with every scope: a job subscriber
// that replays from 0 sees exactly 1..n with nothing doubled or missing across the join of
// replay and live records; every subscriber sees each job's records in order without gaps.
TEST(RecordHubConcurrency, SubscribersComingAndGoingSeeEveryJobInOrder) {
    RecordHub hub;
    std::atomic<bool> failed{false};
    std::atomic<int> completeReplays{0};
    std::vector<std::jthread> publishers;
    for (std::size_t p = 0; p < 2; ++p) {
        publishers.emplace_back([&hub, p] {
            for (std::uint64_t seq = 1; seq <= kPerJob; ++seq) {
                for (std::size_t j = p; j < kJobs.size(); j += 2) {
                    v1::DecodeRecord r;
                    r.set_job_id(kJobs[j]);
                    r.set_protocol(j == 0 ? "ais" : "aprs");
                    r.set_seq(seq);
                    hub.publish(r);
                }
                if (seq % 4 == 0) {
                    std::this_thread::sleep_for(1ms);
                }
            }
        });
    }
    std::vector<std::jthread> subscribers;
    for (int s = 0; s < 6; ++s) {
        subscribers.emplace_back([&, s] {
            std::mt19937 random(static_cast<unsigned>(s));
            for (int round = 0; round < 12; ++round) {
                const bool fromZero = s % 3 == 0;
                const RecordScope scope = s % 3 == 2   ? RecordScope::all()
                                          : s % 3 == 1 ? RecordScope::protocolNamed("aprs")
                                                       : RecordScope::job(kJobs[round % kJobs.size()]);
                RecordStream stream =
                    hub.subscribe(scope, fromZero ? std::optional<std::uint64_t>(0) : std::nullopt);
                std::map<std::string, std::uint64_t> last;
                const int reads = static_cast<int>(random() % 400);
                for (int i = 0; i < reads; ++i) {
                    const RecordStream::Record r = stream.next(20ms);
                    if (!r) {
                        break;
                    }
                    std::uint64_t& previous = last[r->job_id()];
                    const bool inOrder =
                        previous == 0 ? (!fromZero || r->seq() == 1) : r->seq() == previous + 1;
                    if (!inOrder || !scope.covers(*r)) {
                        failed = true;
                    }
                    previous = r->seq();
                }
                if (fromZero && last[scope.name] == kPerJob) {
                    ++completeReplays;
                }
            }
        });
    }
    publishers.clear();
    subscribers.clear();
    EXPECT_FALSE(failed);
    // The late rounds replay whole jobs from the retained records.
    EXPECT_GT(completeReplays.load(), 0);
    EXPECT_EQ(hub.subscriberCount(), 0u);
}

// finishAll from the daemon's stop while readers wait and a runner still publishes: every
// reader sees the end, and nothing hangs.
TEST(RecordHubConcurrency, FinishAllEndsWaitingReaders) {
    RecordHub hub;
    std::atomic<bool> stop{false};
    std::jthread publisher([&] {
        for (std::uint64_t seq = 1; !stop; ++seq) {
            v1::DecodeRecord r;
            r.set_job_id("j1");
            r.set_seq(seq);
            hub.publish(r);
            std::this_thread::sleep_for(100us);
        }
    });
    std::vector<RecordStream> streams;
    for (int i = 0; i < 4; ++i) {
        streams.push_back(hub.subscribe(RecordScope::job("j1"), 0));
    }
    std::atomic<int> ended{0};
    {
        std::vector<std::jthread> readers;
        for (RecordStream& stream : streams) {
            readers.emplace_back([&] {
                const auto deadline = std::chrono::steady_clock::now() + 10s;
                while (!stream.ended() && std::chrono::steady_clock::now() < deadline) {
                    stream.next(50ms);
                }
                if (stream.ended()) {
                    ++ended;
                }
            });
        }
        std::this_thread::sleep_for(20ms);
        hub.finishAll();
    }
    stop = true;
    EXPECT_EQ(ended.load(), 4);
}

} // namespace
} // namespace corvane::server
