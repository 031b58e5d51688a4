/*
 * Races one producer against one consumer on a queue of four records and checks that each record
 * arrives whole and in order. numbered() spreads one number over the fields of a record, and
 * whole() rebuilds them from the sample index to find a mix of two pushes. The producer ends with
 * finish(), which lets the consumer leave its loop, and after the join each number must be
 * accounted for as taken or dropped.
 */
#include "EngineCore/Channels/ChannelTelemetryQueue.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <thread>

namespace corvane::engine {
namespace {

// Every field of record n carries n, so a record mixed from two pushes shows.
ChannelTelemetryRecord numbered(const CaptureID& capture, std::uint64_t n) {
    const auto f = static_cast<float>(n);
    // Taking n modulo 2 keeps the kind within the two values that exist.
    return ChannelTelemetryRecord{.kind = static_cast<ChannelTelemetryRecord::Kind>(n % 2),
                                  .time = SampleTime{capture, n},
                                  .powerDBFS = f,
                                  .snrDB = f,
                                  .squelchOpen = n % 2 == 1,
                                  .openSamples = n,
                                  .peakSNRDB = f,
                                  .peakPowerDBFS = f,
                                  .audioDBFS = f,
                                  .audioPeakDBFS = f,
                                  .deviationHz = f,
                                  .freqErrorHz = f};
}

bool whole(const ChannelTelemetryRecord& r, const CaptureID& capture) {
    const std::uint64_t n = r.time.sampleIndex;
    const auto f = static_cast<float>(n);
    return r.time.captureID == capture && static_cast<std::uint64_t>(r.kind) == n % 2 &&
           r.squelchOpen == (n % 2 == 1) && r.openSamples == n && r.powerDBFS == f && r.snrDB == f &&
           r.peakSNRDB == f && r.peakPowerDBFS == f && r.audioDBFS == f && r.audioPeakDBFS == f &&
           r.deviationHz == f && r.freqErrorHz == f;
}

// A small queue makes the producer wrap onto the slot the consumer is reading again and again.
TEST(ChannelTelemetryQueueConcurrency, AConsumerRacingAWrappingProducerNeverSeesATornRecord) {
    constexpr std::uint64_t total = 200'000; // float-exact numbers
    ChannelTelemetryQueue queue(4);
    const CaptureID capture;
    std::thread producer([&] {
        for (std::uint64_t n = 1; n <= total; ++n) {
            queue.push(numbered(capture, n));
        }
        queue.finish();
    });
    std::uint64_t last = 0;
    std::uint64_t taken = 0;
    std::uint64_t bad = 0;
    auto take = [&] {
        while (auto record = queue.pop()) {
            // Counts a torn record as well as one that is repeated or out of order. Numbers start
            // at 1, so the first record passes against last = 0.
            bad += !whole(*record, capture) || record->time.sampleIndex <= last;
            last = record->time.sampleIndex;
            ++taken;
        }
    };
    for (;;) {
        if (queue.waitForPoke(100)) {
            // A false wait while the queue is not finished is just a timeout, and the loop waits
            // again.
            take();
        } else if (queue.finished()) {
            break;
        }
    }
    // Takes whatever was still stored when the loop ended.
    take();
    producer.join();
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(last, total); // the newest record is always kept
    // Records may be lost to the wrapping, but each loss must be counted.
    EXPECT_EQ(taken + static_cast<std::uint64_t>(queue.dropped()), total);
}

} // namespace
} // namespace corvane::engine
