#include "CorvaneServer/Jobs/LadderFeed.hpp"

#include <algorithm>
#include <utility>

namespace corvane::server {

LadderFeed::LadderFeed(std::shared_ptr<engine::SpectrumLadder> ladder, std::int64_t bins, std::int64_t depth,
                       double rowsPerSecond)
    : ladder_(std::move(ladder)), collector_(std::make_shared<RowCollector>(bins, depth)) {
    subscription_ = ladder_->subscribe(bins, rowsPerSecond, engine::SpectrumAccumulation::mean,
                                       engine::DeliveryPolicy::latestWins, collector_);
}

LadderFeed::~LadderFeed() {
    ladder_->cancel(subscription_);
}

DetectBuffers::DetectBuffers(std::int64_t bins)
    : power_(static_cast<std::size_t>(std::max<std::int64_t>(bins, 0)), 0.0f),
      floor_(static_cast<std::size_t>(std::max<std::int64_t>(bins, 0)), 0.0f),
      scratch_(static_cast<std::size_t>(engine::SpectrumDetect::scratchSize), 0.0f) {}

std::int64_t DetectBuffers::count(const RowCollector::Row& row) const {
    return std::min<std::int64_t>(row.bins, static_cast<std::int64_t>(power_.size()));
}

std::vector<engine::SpectrumDetect::Hit> DetectBuffers::detect(const RowCollector::Row& row,
                                                               std::uint64_t centerHz, double pFalse,
                                                               const engine::FrequencyRange& believe) {
    const std::int64_t n = count(row);
    if (n < 1)
        return {};
    return engine::SpectrumDetect::detect(row.db.data(), n, centerHz, row.spanHz, row.looks, pFalse, believe,
                                          power_.data(), floor_.data(), scratch_.data());
}

double DetectBuffers::windowFloor(const RowCollector::Row& row, std::uint64_t centerHz,
                                  const engine::FrequencyRange& believe) {
    return engine::SpectrumDetect::windowFloorDBFS(floor_.data(), count(row), centerHz, row.spanHz, believe,
                                                   scratch_.data());
}

} // namespace corvane::server
