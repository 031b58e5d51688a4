/*
 * Keeps a bounded run of times in a ring whose storage is a power of two, so indexes wrap with a
 * mask. push() calls grow() while the limit is not reached; dropBefore() and since() rest on the
 * bisection in countBefore(), which needs times pushed in non-descending order.
 */
#include "pkg/records/HeardTimes.hpp"

#include <algorithm>
#include <bit>

namespace corvane::tools::records {

HeardTimes::HeardTimes(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}

void HeardTimes::grow() {
    // With a limit of 100 the storage goes 4, 8, 16 and so on up to 128.
    std::vector<WallTime> bigger(
        std::min(std::max<std::size_t>(slots_.size() * 2, 4), std::bit_ceil(limit_)));
    for (std::size_t i = 0; i < count_; ++i) {
        bigger[i] = (*this)[i];
    }
    slots_ = std::move(bigger);
    head_ = 0;
}

void HeardTimes::push(WallTime t) {
    if (count_ == limit_) {
        // With limit 3 in 4 slots this writes the spare slot; with limit 4 it is the oldest time's
        // own slot.
        slots_[(head_ + count_) & (slots_.size() - 1)] = t;
        head_ = (head_ + 1) & (slots_.size() - 1);
        return;
    }
    if (count_ == slots_.size()) {
        grow();
    }
    slots_[(head_ + count_) & (slots_.size() - 1)] = t;
    ++count_;
}

std::size_t HeardTimes::countBefore(WallTime cutoff) const {
    std::size_t low = 0;
    std::size_t high = count_;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if ((*this)[mid] < cutoff) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

void HeardTimes::dropBefore(WallTime cutoff) {
    const std::size_t n = countBefore(cutoff);
    if (n == 0) {
        return;
    }
    head_ = (head_ + n) & (slots_.size() - 1);
    count_ -= n;
}

std::vector<WallTime> HeardTimes::since(WallTime cutoff) const {
    std::vector<WallTime> out;
    const std::size_t first = countBefore(cutoff);
    out.reserve(count_ - first);
    for (std::size_t i = first; i < count_; ++i) {
        out.push_back((*this)[i]);
    }
    return out;
}

} // namespace corvane::tools::records
