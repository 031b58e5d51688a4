#pragma once

#include "CorvaneClient/Readings/Clipping.hpp"

#include <corvane/v1/common.pb.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvane::app {

// The rows the waterfall shows: the newest 2048 spectrum rows, one byte a bin on the DB_U8 scale
// (0.5 dB a step, 0 at -120 dBFS), in a ring whose slots are the renderer's texture rows. Row i
// since the last reset sits in slot i mod 2048; clipped keeps each slot's sample index, capture and
// clip flag beside it.
class WaterfallBuffer {
public:
    static constexpr int64_t capacity = 2048;

    int64_t bins = 0;
    std::vector<uint8_t> storage;
    int64_t count = 0;
    uint64_t newestSeq = 0;
    // How many times reset ran: a reader that copies rows by count starts again when it moves.
    uint64_t resets = 0;
    ClippedRows clipped{capacity};

    // DB_U8 of one level: clamped in float before the cast, so NaN and huge values stay defined (NaN
    // gives 0); halves round away from zero.
    static uint8_t byteOf(float levelDB) noexcept;

    // Drops every row and takes rows of `bins` bytes from now on.
    void reset(int64_t bins);
    // One row of dBFS levels; a row of another length first resets the ring.
    void append(std::span<const float> levelsDB, uint64_t seq, const corvane::v1::SampleTime& time);

    // The slot of the row `age` rows older than the newest (age < min(count, capacity)).
    int64_t slotOfAge(int64_t age) const { return (count - 1 - age) % capacity; }
    int64_t rowsHeld() const { return count < capacity ? count : capacity; }
    std::span<const uint8_t> slot(int64_t s) const {
        return {storage.data() + s * bins, static_cast<size_t>(bins)};
    }

    // Flags the held rows of `captureID` whose sample index lies in [from, to]: after a switch of
    // radio the new capture's sample indices start near 0 again, and must not mark the old rows.
    int64_t markClipped(uint64_t from, uint64_t to, const std::string& captureID);
};

} // namespace corvane::app
