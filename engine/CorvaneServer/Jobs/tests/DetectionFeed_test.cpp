/*
 * Tests the path of a scan hit through a JobStore: detected() hands it to the open subscriptions
 * whose capture filter admits it, and proto() turns it into a detection message. The feed tests
 * subscribe first, publish next, then empty the stream without waiting, so an item must already be
 * queued when detected() returns. Subscriptions share no queue, and a stream that has been closed
 * stops counting as a sink at the next publish or subscription.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Jobs/JobStore.hpp"

namespace corvane::server {
namespace {

ScanHit hitAt(std::uint64_t hz, const engine::CaptureID& capture, std::uint64_t lastSample = 100) {
    ScanHit hit;
    hit.centerHz = hz;
    hit.bandwidthHz = 12'500;
    hit.snrDB = 18.5;
    hit.floorDBFS = -92.0;
    hit.looks = 3;
    hit.looksPossible = 4;
    hit.firstSeen = {capture, 10};
    hit.lastSeen = {capture, lastSample};
    return hit;
}

std::vector<DetectionItem> drainAll(const DetectionFeed::Subscription& subscription) {
    std::vector<DetectionItem> items;
    // tryPop() gives nothing once the queue is empty, which ends the loop instead of blocking the
    // test.
    while (auto item = subscription.stream->tryPop())
        items.push_back(std::move(*item));
    return items;
}

std::shared_ptr<JobStore> feedOnly() {
    return JobStore::create(nullptr, JobStoreConfig{});
}

TEST(DetectionFeed, ACaptureFilterAdmitsOnlyItsCapturesHits) {
    const auto store = feedOnly();
    // The test needs two default-constructed ids to differ; if they were equal, onlyA would also
    // receive the second hit.
    const engine::CaptureID a, b;
    const auto onlyA = store->detections(a);
    const auto every = store->detections(std::nullopt);
    store->detected(hitAt(162'550'000, a), a);
    store->detected(hitAt(144'800'000, b), b);

    const auto fromA = drainAll(onlyA);
    ASSERT_EQ(fromA.size(), 1u);
    EXPECT_EQ(fromA[0].detection->capture_id(), a.string());
    EXPECT_EQ(fromA[0].time.captureID, a);
    EXPECT_EQ(fromA[0].time.sampleIndex, 100u);
    EXPECT_EQ(drainAll(every).size(), 2u);
}

TEST(DetectionFeed, ASubscriberThatReadsNothingKeepsTheNewest64AndCountsTheRest) {
    const auto store = feedOnly();
    const engine::CaptureID capture;
    const auto subscription = store->detections(std::nullopt);
    // The loop index doubles as the sample index, so the survivors show which end was dropped: of
    // 0 to 99, the oldest 36 (0 to 35) go and 36 to 99 stay, which makes 64.
    for (std::uint64_t i = 0; i < 100; ++i)
        store->detected(hitAt(100'000'000 + i, capture, i), capture);
    const auto items = drainAll(subscription);
    ASSERT_EQ(items.size(), 64u);
    EXPECT_EQ(items.front().time.sampleIndex, 36u);
    EXPECT_EQ(items.back().time.sampleIndex, 99u);
    EXPECT_EQ(subscription.droppedCount->load(), 36u);
}

TEST(DetectionFeed, AHitBecomesADetection) {
    const engine::CaptureID capture;
    const auto first = JobStore::proto(hitAt(162'550'000, capture, 100), capture);
    // Only the last sample differs. The id is built from the centre frequency, so a later sighting
    // keeps the same id while its last_seen moves on to 900.
    const auto again = JobStore::proto(hitAt(162'550'000, capture, 900), capture);
    EXPECT_EQ(first.detection_id(), "det_162550000");
    EXPECT_EQ(again.detection_id(), first.detection_id());
    EXPECT_EQ(first.center_hz(), 162'550'000u);
    EXPECT_EQ(first.bandwidth_hz(), 12'500u);
    EXPECT_EQ(first.snr_db(), 18.5);
    EXPECT_EQ(first.floor_dbfs(), -92.0);
    EXPECT_EQ(first.looks(), 3u);
    EXPECT_EQ(first.looks_possible(), 4u);
    EXPECT_EQ(first.first_seen().sample_index(), 10u);
    EXPECT_EQ(first.first_seen().capture_id(), capture.string());
    EXPECT_EQ(again.last_seen().sample_index(), 900u);
    EXPECT_EQ(first.modulation_guess(), "");
    EXPECT_EQ(first.guess_confidence(), 0.0);
}

TEST(DetectionFeed, AClosedStreamIsForgotten) {
    const auto store = feedOnly();
    const engine::CaptureID capture;
    auto leaving = store->detections(std::nullopt);
    const auto staying = store->detections(capture);
    EXPECT_EQ(store->detectionSinkCount(), 2u);
    leaving.stream->close();
    store->detected(hitAt(1'000, capture), capture);
    EXPECT_EQ(store->detectionSinkCount(), 1u);
    EXPECT_EQ(drainAll(staying).size(), 1u);
    EXPECT_TRUE(drainAll(leaving).empty());

    // Also without a publish in between: the next subscription sweeps it.
    staying.stream->close();
    // The one sink counted afterwards is this new subscription; had the closed one stayed, the
    // count would be 2.
    const auto next = store->detections(std::nullopt);
    EXPECT_EQ(store->detectionSinkCount(), 1u);
}

} // namespace
} // namespace corvane::server
