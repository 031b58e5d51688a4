#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CorvaneServer/Jobs/RowCollector.hpp"
#include "EngineCore/DSP/Spectrum/SpectrumDetect.hpp"
#include "EngineCore/FrequencyRange.hpp"
#include "EngineCore/SpectrumLadder.hpp"
#include "EngineCore/SpectrumSubscription.hpp"

namespace corvane::server {

// A row collector subscribed to a capture's ladder for as long as the feed lives. The ladder holds
// the collector by reference, so a row still in flight after the cancel lands in live memory.
class LadderFeed {
public:
    LadderFeed(std::shared_ptr<engine::SpectrumLadder> ladder, std::int64_t bins, std::int64_t depth,
               double rowsPerSecond);
    ~LadderFeed();
    LadderFeed(const LadderFeed&) = delete;
    LadderFeed& operator=(const LadderFeed&) = delete;

    const engine::SpectrumSubscription& subscription() const noexcept { return subscription_; }
    RowCollector& collector() noexcept { return *collector_; }

private:
    const std::shared_ptr<engine::SpectrumLadder> ladder_;
    const std::shared_ptr<RowCollector> collector_;
    engine::SpectrumSubscription subscription_;
};

// The detection buffers of one run, sized from the granted width and reused for every row. A row is
// never given more values than the buffers hold.
class DetectBuffers {
public:
    explicit DetectBuffers(std::int64_t bins);

    std::vector<engine::SpectrumDetect::Hit> detect(const RowCollector::Row& row, std::uint64_t centerHz,
                                                    double pFalse, const engine::FrequencyRange& believe);
    // The floor of the window from the row `detect` just read; NaN when none.
    double windowFloor(const RowCollector::Row& row, std::uint64_t centerHz,
                       const engine::FrequencyRange& believe);

private:
    std::int64_t count(const RowCollector::Row& row) const;

    std::vector<float> power_;
    std::vector<float> floor_;
    std::vector<float> scratch_;
};

} // namespace corvane::server
