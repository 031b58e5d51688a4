#pragma once

#include "pkg/corvane/WallTime.hpp"

#include <cstddef>
#include <vector>

namespace corvane::tools::records {

// The times an entity was heard, oldest first, at most `limit` of them (the newest kept). A ring
// that grows to the limit: trimming moves an index instead of freeing storage, and a full ring
// overwrites its oldest time in place.
class HeardTimes {
public:
    // limit : at least 1
    explicit HeardTimes(std::size_t limit);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    WallTime front() const { return (*this)[0]; }
    WallTime back() const { return (*this)[count_ - 1]; }
    // The i-th oldest; i below size().
    WallTime operator[](std::size_t i) const { return slots_[(head_ + i) & (slots_.size() - 1)]; }

    // Appends the newest time; a full ring drops its oldest.
    void push(WallTime t);
    // Drops the times before cutoff (found by bisection, as the times are in order).
    void dropBefore(WallTime cutoff);
    // The times at or after cutoff, oldest first.
    std::vector<WallTime> since(WallTime cutoff) const;

private:
    // How many of the oldest times lie before cutoff.
    std::size_t countBefore(WallTime cutoff) const;
    void grow();

    std::size_t limit_;
    std::vector<WallTime> slots_; // a power of two long, or empty; the ring within it
    std::size_t head_ = 0;        // the slot of the oldest time
    std::size_t count_ = 0;
};

} // namespace corvane::tools::records
