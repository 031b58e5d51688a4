// Races on the allocator and its leases: concurrent whole-capture allocations never share a capture,
// and concurrent releases do their work once.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "CorvaneServer/Jobs/SessionCaptureLease.hpp"
#include "CorvaneServer/Session/EventScopeFilter.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "LeaseTestSupport.hpp"

namespace corvane::server::testing {
namespace {

// Runs allocations and releases from several threads at once against a real allocator and store,
// then checks the totals once the threads are done. Each test starts its threads in an inner
// block, whose end joins them, so the lease vectors and the store are read afterwards without a
// lock. Outcomes that depend on timing are checked as bounds, the others as exact counts. The
// first test has two radios, one already streaming and one idle, and six takers that ask for a
// whole capture with take-over allowed.
TEST(CaptureAllocatorRaces, ConcurrentWholeCaptureAllocationsNeverShareACapture) {
    AllocatorFixture f;
    const auto busy = f.attachTuned("a", quiet()).first;
    f.attachTuned("b", quiet());
    f.openCapture(busy, 145'000'000, 2'400'000);

    for (int round = 0; round < 5; ++round) {
        constexpr int takers = 6;
        std::vector<std::shared_ptr<engine::CaptureLease>> leases(takers);
        {
            std::vector<std::jthread> threads;
            for (int i = 0; i < takers; ++i) {
                threads.emplace_back([&, i] {
                    // Every thread writes its own slot of a vector sized beforehand, so the writes
                    // need no lock.
                    leases[static_cast<std::size_t>(i)] =
                        leaseOf<engine::CaptureLease>(f.allocator->allocateCapture(
                            {144'000'000, 148'000'000}, std::nullopt, true, {}, engine::JobID()));
                });
            }
        }
        std::set<std::string> held;
        int granted = 0;
        for (const auto& lease : leases) {
            if (!lease)
                continue;
            ++granted;
            EXPECT_TRUE(held.insert(lease->captureID().string()).second) << "lent twice";
        }
        // Two radios can serve two takers at most, and the first to get in must succeed. How many
        // of the other five are refused depends on timing, hence a range.
        EXPECT_GE(granted, 1);
        EXPECT_LE(granted, 2);
        // Releasing here puts both radios back, so the next round starts from the same state.
        for (const auto& lease : leases) {
            if (lease)
                lease->release();
        }
    }
    // What remains is the capture opened on the first radio before the rounds; those made on the
    // other one went with their leases.
    EXPECT_EQ(f.captureCount(), 1u);
}

// Four jobs want the same frequency while the single radio is idle. Whichever comes first opens
// the capture, and the rest must wait for it and join instead of being declined as busy.
TEST(CaptureAllocatorRaces, ChannelsAskedAtOnceOnOneFreeRadioShareTheCaptureOneOfThemOpens) {
    for (int round = 0; round < 5; ++round) {
        // A fresh fixture per round makes the radio idle again, so the race to open the capture is
        // run five times.
        AllocatorFixture f;
        f.attachTuned("a", quiet());
        constexpr int takers = 4;
        std::vector<std::shared_ptr<engine::ChannelLease>> leases(takers);
        {
            std::vector<std::jthread> threads;
            for (int i = 0; i < takers; ++i) {
                threads.emplace_back([&, i] {
                    leases[static_cast<std::size_t>(i)] = leaseOf<engine::ChannelLease>(f.allocator->allocateChannel(
                        144'390'000, 0, engine::DemodMode::nfm, std::nullopt, false, engine::JobID()));
                });
            }
        }
        std::set<std::string> captures;
        for (const auto& lease : leases) {
            ASSERT_TRUE(lease) << "a job was refused the radio another one was opening";
            captures.insert(lease->captureID().string());
        }
        EXPECT_EQ(captures.size(), 1u);
        for (const auto& lease : leases)
            lease->release();
    }
}

TEST(CaptureAllocatorRaces, ConcurrentReleasesRestoreOnce) {
    AllocatorFixture f;
    const auto radio = f.attachTuned("a", quiet()).first;
    const auto id = f.openCapture(radio, 145'000'000, 2'400'000);
    const auto lease = leaseOf<engine::CaptureLease>(
        f.allocator->allocateCapture({144'000'000, 148'000'000}, std::nullopt, true, {}, engine::JobID()));
    ASSERT_TRUE(lease);
    // Moves the centre off 145 MHz, so that the restore is a visible change.
    lease->retune(146'500'000);
    // Subscribed after the retune, so that the events counted below come from the releases.
    auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] { lease->release(); });
    }
    int published = 0;
    for (const auto& event : drainChanges(events))
        published += event->body_case() == corvane::v1::Event::kCapture ? 1 : 0;
    // One capture event means one of the four calls did the restoring and the other three returned
    // early.
    EXPECT_EQ(published, 1);
    EXPECT_EQ(f.captureNow(id).center_hz(), 145'000'000u);
    EXPECT_FALSE(f.allocator->isLeased(id));
    EXPECT_FALSE(f.store->isSwept(id));
}

TEST(CaptureAllocatorRaces, ChannelLeasesReleasedFromManyThreadsLeaveNothing) {
    AllocatorFixture f;
    f.attachTuned("a", quiet());
    std::vector<std::shared_ptr<engine::ChannelLease>> leases;
    for (std::uint64_t hz : {162'400'000ULL, 162'450'000ULL, 162'500'000ULL}) {
        leases.push_back(leaseOf<engine::ChannelLease>(f.allocator->allocateChannel(
            hz, 0, engine::DemodMode::nfm, std::nullopt, false, engine::JobID())));
        ASSERT_TRUE(leases.back());
    }
    {
        std::vector<std::jthread> threads;
        // Six threads over three leases: i % 3 gives each lease two callers, such as threads 0 and
        // 3 for lease 0. Double releases therefore race with releases of neighbours on the same
        // capture, and the last one out must still remove it.
        for (int i = 0; i < 6; ++i)
            threads.emplace_back([&, i] { leases[static_cast<std::size_t>(i % 3)]->release(); });
    }
    EXPECT_EQ(f.captureCount(), 0u);
}

} // namespace
} // namespace corvane::server::testing
