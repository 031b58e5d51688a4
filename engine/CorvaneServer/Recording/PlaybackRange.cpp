/*
 * Cuts a frame range to a part's length: with 100 frames, [80, 200) becomes [80, 100) and [150,
 * 200) becomes the empty [100, 100).
 */
#include "CorvaneServer/Recording/PlaybackRange.hpp"

#include <algorithm>

namespace corvane::server {

FrameRange FrameRange::clampedTo(std::uint64_t frames) const noexcept {
    const std::uint64_t low = std::min(lower, frames);
    return FrameRange{low, std::max(low, std::min(upper, frames))};
}

} // namespace corvane::server
