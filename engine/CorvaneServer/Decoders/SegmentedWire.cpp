#include "CorvaneServer/Decoders/SegmentedWire.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::server {

void SegmentedWire::lose(const Segmenter::Piece& piece) {
    if (piece.floats.empty())
        return;
    const auto span =
        static_cast<std::uint64_t>(std::floor(perAudio_ * static_cast<double>(piece.floats.size())));
    const Range range{piece.time, piece.time + span};
    if (!lost_)
        lost_ = range;
    else
        lost_->to = std::max(lost_->to, range.to);
}

PluginWrite SegmentedWire::send(const Segmenter::Piece& piece, const std::string& captureID,
                                const Write& write) {
    const bool end = piece.mark == v1::SEGMENT_END;
    out_.Clear();
    out_.set_stream_id(streamID_);
    out_.set_seq(seq_ + 1);
    out_.mutable_time()->set_capture_id(captureID);
    out_.mutable_time()->set_sample_index(piece.time);
    // An end mark never carries a gap: what is lost goes with the next frame that gets through.
    if (!end && (lost_ || piece.gap)) {
        const Range a = lost_.value_or(*piece.gap);
        const Range b = piece.gap.value_or(*lost_);
        out_.mutable_gap()->set_from_sample(std::min(a.from, b.from));
        out_.mutable_gap()->set_to_sample(std::max(a.to, b.to));
    }
    out_.set_payload(reinterpret_cast<const char*>(piece.floats.data()), piece.floats.size() * sizeof(float));
    out_.set_segment(piece.mark);
    PluginWrite result = PluginWrite::skipped;
    try {
        result = write(out_);
    } catch (const std::exception&) {
        // A broken pipe: the plug-in has gone and the cycle sees its exit.
    }
    if (result != PluginWrite::written)
        return PluginWrite::skipped;
    ++seq_;
    if (!end)
        lost_.reset();
    return PluginWrite::written;
}

void SegmentedWire::handle(const Segmenter::Piece& piece, const std::string& captureID, const void* plugin,
                           const Write& write) {
    const bool start = piece.mark == v1::SEGMENT_START;
    const bool end = piece.mark == v1::SEGMENT_END;
    if (!plugin) {
        if (start)
            skipping_ = true;
        lose(piece);
        return;
    }
    if (openOn_ && openOn_ != plugin) {
        // The plug-in was replaced inside a segment: the new one gets the next segment whole.
        openOn_ = nullptr;
        owedEnd_.reset();
        skipping_ = true;
    } else if (owedEnd_) {
        if (send(*owedEnd_, captureID, write) != PluginWrite::written) {
            if (start)
                skipping_ = true;
            lose(piece);
            return;
        }
        openOn_ = nullptr;
        owedEnd_.reset();
    }
    if (start) {
        skipping_ = false;
        if (send(piece, captureID, write) == PluginWrite::written) {
            openOn_ = plugin;
        } else {
            skipping_ = true;
            lose(piece);
        }
    } else if (end) {
        if (!openOn_ || skipping_) {
            skipping_ = false;
            return;
        }
        if (send(piece, captureID, write) == PluginWrite::written)
            openOn_ = nullptr;
        else
            owedEnd_ = piece;
    } else if (openOn_ && !skipping_) {
        if (send(piece, captureID, write) != PluginWrite::written)
            lose(piece);
    } else {
        lose(piece);
    }
}

} // namespace corvane::server
