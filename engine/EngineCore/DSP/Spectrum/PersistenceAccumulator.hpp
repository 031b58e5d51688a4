#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace corvane::engine {

// Per-bin histograms of the levels a stream of spectrum rows fell into, fading by halving every
// rowsPerHalfLife rows. The stream's emitter and the capture's DSP thread share it under one lock.
class PersistenceAccumulator {
public:
    // bins, levels > 0; rangeDB > 0; halfLifeRows > 0; floorDB finite; 2 x bins x levels bytes must be
    // addressable. These are preconditions: the caller bounds a client's request before building one.
    PersistenceAccumulator(std::int64_t bins, std::int64_t levels, double floorDB, double rangeDB,
                           std::int64_t halfLifeRows);

    // One row of dB values, stretched or squeezed to `bins`; an empty row is ignored.
    void add(std::span<const float> row);
    // Copies the counters (bin-major, native-endian uint16) and returns the bytes written; 0 and
    // nothing written when `into` is smaller than snapshotBytes().
    std::size_t snapshot(std::span<std::byte> into) const;
    std::uint16_t peak() const;
    std::uint64_t rows() const;

    std::int64_t bins() const { return bins_; }
    std::int64_t levels() const { return levels_; }
    std::size_t snapshotBytes() const { return counts_.size() * sizeof(std::uint16_t); }

private:
    std::int64_t bins_;
    std::int64_t levels_;
    double floorDB_;
    double rangeDB_;
    std::int64_t rowsPerHalfLife_;
    mutable std::mutex lock_;
    std::vector<std::uint16_t> counts_;
    std::int64_t rowsSinceHalving_ = 0;
    std::uint64_t rowsSeen_ = 0;
};

} // namespace corvane::engine
