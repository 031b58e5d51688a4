#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "CorvaneServer/Decoders/PluginFraming.hpp"
#include "CorvaneServer/Decoders/Segmenter.hpp"
#include "corvane/v1/bulk.pb.h"

namespace corvane::server {

// The numbering and marks of a segmented job's frames across plug-in restarts. A segment reaches a
// plug-in whole or from its start mark on, never from the middle: once a start cannot be written, or
// the plug-in is replaced with a segment open, the rest of that segment is withheld through its end.
// Audio that did not get through is reported in the gap of the next frame that does; an end mark that
// found the pipe full is owed and sent before the next piece.
class SegmentedWire {
public:
    // Writes one frame to the current plug-in; a stall or a failure counts as skipped.
    using Write = std::function<PluginWrite(const v1::Frame& frame)>;
    using Range = Segmenter::Range;

    SegmentedWire(std::string streamID, double perAudio)
        : streamID_(std::move(streamID)), perAudio_(perAudio) {}

    // One piece for `plugin` (its identity, null when none runs), written through `write`.
    void handle(const Segmenter::Piece& piece, const std::string& captureID, const void* plugin,
                const Write& write);

    std::uint64_t seq() const noexcept { return seq_; }
    const std::optional<Range>& lost() const noexcept { return lost_; }
    bool skipping() const noexcept { return skipping_; }

private:
    PluginWrite send(const Segmenter::Piece& piece, const std::string& captureID, const Write& write);
    void lose(const Segmenter::Piece& piece);

    const std::string streamID_;
    const double perAudio_;
    std::uint64_t seq_ = 0;        // of the last frame written whole
    const void* openOn_ = nullptr; // the plug-in a segment is open on
    bool skipping_ = false;        // the current segment is withheld through its end
    std::optional<Segmenter::Piece> owedEnd_;
    std::optional<Range> lost_; // audio no plug-in got, not yet reported in a gap
    v1::Frame out_;
};

} // namespace corvane::server
