#include "CorvaneServer/Decoders/Segmenter.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::server {

namespace {

std::uint64_t rounded(double value) {
    return value <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(value));
}

std::uint32_t orDefault(std::uint32_t ms) {
    return ms == 0 ? 500 : ms;
}

// The float index of capture time `at` inside a frame; a frame that covers no time is taken whole.
std::size_t indexIn(const Segmenter::Frame& frame, std::uint64_t at) {
    if (frame.count == 0)
        return frame.floats.size();
    const double fraction = static_cast<double>(at - frame.start) / static_cast<double>(frame.count);
    return std::min<std::size_t>(rounded(fraction * static_cast<double>(frame.floats.size())),
                                 frame.floats.size());
}

} // namespace

Segmenter::Segmenter(double captureRate, std::uint32_t audioRate, std::uint32_t preRollMs,
                     std::uint32_t hangMs, std::uint64_t blockSize)
    : preRollSamples_(static_cast<std::uint64_t>(captureRate / 1000 * orDefault(preRollMs))),
      hangSamples_(static_cast<std::uint64_t>(captureRate / 1000 * orDefault(hangMs))),
      perAudio_(captureRate / (audioRate < 2 ? 1.0 : static_cast<double>(audioRate))),
      ringCapacity_(static_cast<std::size_t>(orDefault(preRollMs) / 1000.0 * audioRate)),
      heardSlack_(blockSize / 2), maxHoldSamples_(static_cast<std::uint64_t>(2 * captureRate)),
      toleranceSamples_(static_cast<std::uint64_t>(captureRate / 1000)) {
    ring_.reserve(ringCapacity_ + 4096);
}

void Segmenter::add(Frame frame) {
    waiting_.push_back(std::move(frame));
}

void Segmenter::add(Heard heard) {
    heardThrough_ = std::max(heardThrough_.value_or(heard.at), heard.at);
    heard_.push_back(heard);
}

std::vector<Segmenter::Piece> Segmenter::release() {
    std::vector<Piece> out;
    if (waiting_.empty())
        return out;
    const auto newestEnd = waiting_.back().start + waiting_.back().count;
    while (!waiting_.empty()) {
        const auto& frame = waiting_.front();
        const bool known = heardThrough_ && *heardThrough_ + heardSlack_ >= frame.start + frame.count;
        const bool heldTooLong = newestEnd > frame.start && newestEnd - frame.start > maxHoldSamples_;
        if (!known && !heldTooLong)
            break;
        const Frame next = std::move(waiting_.front());
        waiting_.pop_front();
        process(next, out);
    }
    return out;
}

std::vector<Segmenter::Piece> Segmenter::finish() {
    std::vector<Piece> out;
    while (!waiting_.empty()) {
        const Frame next = std::move(waiting_.front());
        waiting_.pop_front();
        process(next, out);
    }
    if (!isClosed()) {
        // A segment opened without pre-roll that never got audio sent no start: it needs no end.
        if (!startOwed_)
            out.push_back({lastEnd_, {}, corvane::v1::SEGMENT_END, std::nullopt});
        startOwed_ = false;
        owedGap_.reset();
        state_ = Closed{};
        ring_.clear();
        ringEnd_ = lastEnd_;
    }
    return out;
}

void Segmenter::emit(std::vector<float> floats, std::uint64_t time, std::vector<Piece>& out) {
    if (startOwed_) {
        startOwed_ = false;
        out.push_back({segmentStart_, std::move(floats), corvane::v1::SEGMENT_START, std::nullopt});
        return;
    }
    out.push_back({time, std::move(floats), corvane::v1::SEGMENT_MARK_UNSPECIFIED, owedGap_});
    owedGap_.reset();
}

void Segmenter::toRing(const float* begin, const float* end, std::uint64_t ringEnd) {
    ring_.insert(ring_.end(), begin, end);
    if (ring_.size() > ringCapacity_)
        ring_.erase(ring_.begin(), ring_.end() - static_cast<std::ptrdiff_t>(ringCapacity_));
    ringEnd_ = ringEnd;
}

void Segmenter::process(const Frame& frame, std::vector<Piece>& out) {
    const auto a = frame.start;
    const auto e = a + frame.count;
    if (!started_) {
        started_ = true;
        startSample_ = ringEnd_ = lastEnd_ = a;
    }
    if (frame.dropped != 0) {
        if (isClosed()) {
            ring_.clear();
            ringEnd_ = a;
        } else if (lastEnd_ < a) {
            owedGap_ = Range{owedGap_ ? owedGap_->from : lastEnd_, a};
        }
    }
    std::uint64_t t = a;
    std::size_t n = 0;
    const float* floats = frame.floats.data();
    for (;;) {
        std::optional<std::uint64_t> expiry;
        if (const auto* hanging = std::get_if<Hanging>(&state_);
            hanging && hanging->closedAt + hangSamples_ < e)
            expiry = std::max(hanging->closedAt + hangSamples_, t);
        std::optional<std::uint64_t> event;
        if (!heard_.empty() && heard_.front().at < e)
            event = std::max(heard_.front().at, t);
        if (!expiry && !event) {
            if (isClosed())
                toRing(floats + n, floats + frame.floats.size(), e);
            else if (n < frame.floats.size())
                emit(std::vector<float>(floats + n, floats + frame.floats.size()), t, out);
            lastEnd_ = e;
            return;
        }
        const bool atEvent = event && (!expiry || *event < *expiry);
        const auto m = atEvent ? *event : *expiry;
        const auto index = std::max(n, indexIn(frame, m));
        if (isClosed())
            toRing(floats + n, floats + index, m);
        else if (index > n)
            emit(std::vector<float>(floats + n, floats + index), t, out);
        t = m;
        n = index;
        if (!atEvent) {
            if (!startOwed_)
                out.push_back({m, {}, corvane::v1::SEGMENT_END, std::nullopt});
            startOwed_ = false;
            owedGap_.reset();
            state_ = Closed{};
            ring_.clear();
            ringEnd_ = m;
            continue;
        }
        const auto heard = heard_.front();
        heard_.pop_front();
        apply(heard, m, out);
    }
}

void Segmenter::apply(const Heard& heard, std::uint64_t cursor, std::vector<Piece>& out) {
    if (heard.kind == Heard::Kind::meter && !squelchKnown_) {
        // The first word on the squelch: open now means it was open from before anything was heard.
        squelchKnown_ = true;
        if (heard.open)
            openSegment(0, cursor, out);
        return;
    }
    squelchKnown_ = true;
    if (isClosed()) {
        if (heard.open)
            openSegment(heard.at > preRollSamples_ ? heard.at - preRollSamples_ : 0, cursor, out);
    } else if (std::holds_alternative<Hanging>(state_)) {
        if (heard.open)
            state_ = Open{};
    } else if (!heard.open) {
        state_ = Hanging{heard.at};
    }
}

void Segmenter::openSegment(std::uint64_t wanted, std::uint64_t cursor, std::vector<Piece>& out) {
    const auto covered = rounded(perAudio_ * static_cast<double>(ring_.size()));
    std::uint64_t ringStart = 0;
    if (covered < ringEnd_) {
        ringStart = ringEnd_ - covered;
        wanted = std::max(wanted, ringStart);
    }
    const auto s = std::max(wanted, startSample_);
    const auto skip =
        std::min<std::size_t>(rounded(static_cast<double>(s - ringStart) / perAudio_), ring_.size());
    std::vector<float> preRoll(ring_.begin() + static_cast<std::ptrdiff_t>(skip), ring_.end());
    ring_.clear();

    ++segments_;
    starts_.push_back({s, segments_});
    while (starts_.size() > maxStarts)
        starts_.pop_front();
    state_ = Open{};
    owedGap_.reset();
    if (preRoll.empty()) {
        segmentStart_ = cursor;
        starts_.back().start = cursor;
        startOwed_ = true;
        return;
    }
    segmentStart_ = s;
    startOwed_ = false;
    for (std::size_t j = 0; j < preRoll.size(); j += preRollPiece) {
        const auto end = std::min(preRoll.size(), j + preRollPiece);
        out.push_back({s + rounded(perAudio_ * static_cast<double>(j)),
                       std::vector<float>(preRoll.begin() + static_cast<std::ptrdiff_t>(j),
                                          preRoll.begin() + static_cast<std::ptrdiff_t>(end)),
                       j == 0 ? corvane::v1::SEGMENT_START : corvane::v1::SEGMENT_MARK_UNSPECIFIED,
                       std::nullopt});
    }
}

} // namespace corvane::server
