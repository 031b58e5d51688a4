/*
 * Builds a fading two-dimensional histogram, spectrum bin by dB level, from a stream of rows. Each
 * row is resampled to the bin count, each finite value is quantised to a level, and that cell's
 * counter goes up by one; after a set number of rows every counter is halved. Readers take the
 * same lock as add, so a snapshot never shows a row half counted.
 */
#include "EngineCore/DSP/Spectrum/PersistenceAccumulator.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "EngineCore/Precondition.hpp"
#include "EngineCore/Signpost.hpp"

namespace corvane::engine {

namespace {

std::size_t counterCount(std::int64_t bins, std::int64_t levels) {
    precondition(bins > 0 && levels > 0, "persistence needs at least one bin and one level");
    const auto b = static_cast<std::uint64_t>(bins);
    const auto l = static_cast<std::uint64_t>(levels);
    // Twice the product must fit a byte count: the snapshot's size.
    constexpr std::uint64_t limit = std::numeric_limits<std::size_t>::max() / sizeof(std::uint16_t);
    // Dividing the limit rather than multiplying b by l keeps the check itself from wrapping.
    precondition(b <= limit / l, "persistence bins x levels overflow");
    return static_cast<std::size_t>(b * l);
}

} // namespace

PersistenceAccumulator::PersistenceAccumulator(std::int64_t bins, std::int64_t levels, double floorDB,
                                               double rangeDB, std::int64_t halfLifeRows)
    : bins_(bins), levels_(levels), floorDB_(floorDB), rangeDB_(rangeDB), rowsPerHalfLife_(halfLifeRows) {
    precondition(rangeDB > 0, "persistence range must be above 0 dB");
    precondition(std::isfinite(floorDB), "persistence floor must be finite");
    precondition(halfLifeRows > 0, "persistence half-life must be at least one row");
    counts_.assign(counterCount(bins, levels), 0);
}

void PersistenceAccumulator::add(std::span<const float> row) {
    if (row.empty())
        return;
    const Signpost::Token token = Signpost::begin(Signpost::Name::persistenceAdd);
    {
        std::lock_guard guard(lock_);
        const auto n = static_cast<std::int64_t>(row.size());
        const double slicesPerDB = static_cast<double>(levels_) / rangeDB_;
        const auto top = static_cast<double>(levels_);
        for (std::int64_t b = 0; b < bins_; ++b) {
            // Picks one source index per bin, rounded to nearest. With n = 4 and 8 bins, bin 1
            // reads (4 + 4) / 8 = 1, while bin 7 gets (28 + 4) / 8 = 4, which the clamp brings
            // back to 3.
            const std::int64_t i = n == bins_ ? b : std::min((n * b + bins_ / 2) / bins_, n - 1);
            const float value = row[static_cast<std::size_t>(i)];
            if (!std::isfinite(value))
                continue;
            const double slice = std::trunc((static_cast<double>(value) - floorDB_) * slicesPerDB);
            // Clamped while still a double, since casting an out-of-range value is undefined. With
            // a floor of -120, a range of 120 and 240 levels, -60.3 dB gives 119.4 and so level
            // 119.
            const std::int64_t l = slice < 0      ? 0
                                   : slice >= top ? levels_ - 1
                                                  : static_cast<std::int64_t>(slice);
            std::uint16_t& counter = counts_[static_cast<std::size_t>(b * levels_ + l)];
            // Saturates at 65535; wrapping would turn the most frequent level into an empty one.
            if (counter != std::numeric_limits<std::uint16_t>::max())
                ++counter;
        }
        ++rowsSeen_;
        if (++rowsSinceHalving_ >= rowsPerHalfLife_) {
            rowsSinceHalving_ = 0;
            // The shift rounds down, so a lone count of 1 drops to 0 and old traces vanish
            // completely.
            for (std::uint16_t& c : counts_)
                c = static_cast<std::uint16_t>(c >> 1);
        }
    }
    Signpost::end(Signpost::Name::persistenceAdd, token);
}

std::size_t PersistenceAccumulator::snapshot(std::span<std::byte> into) const {
    std::lock_guard guard(lock_);
    const std::size_t bytes = counts_.size() * sizeof(std::uint16_t);
    if (into.size() < bytes)
        return 0;
    std::memcpy(into.data(), counts_.data(), bytes);
    return bytes;
}

std::uint16_t PersistenceAccumulator::peak() const {
    std::lock_guard guard(lock_);
    // The constructor guarantees at least one counter, so the iterator can be dereferenced.
    return *std::max_element(counts_.begin(), counts_.end());
}

std::uint64_t PersistenceAccumulator::rows() const {
    std::lock_guard guard(lock_);
    return rowsSeen_;
}

} // namespace corvane::engine
