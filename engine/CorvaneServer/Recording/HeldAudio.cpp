#include "CorvaneServer/Recording/HeldAudio.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::server {

namespace {

// A raised-cosine fade over a run of samples whose positions rise by about one audio sample's span:
// the cosine of each sample's phase comes from a rotation, taken exactly from the position again
// every `anchorEvery` samples, so a few hundred faded samples cost a few std::cos calls.
class CosineRun {
public:
    static constexpr std::size_t anchorEvery = 32;

    // The phase at position p is pi * (p - from) / length.
    CosineRun(double from, double length, double step)
        : from_(from), scale_(std::numbers::pi / length), stepCos_(std::cos(step * scale_)),
          stepSin_(std::sin(step * scale_)) {}

    // cos of the phase at position p, the k-th sample of the run (k counting from 0).
    double next(std::size_t k, double p) noexcept {
        if (k % anchorEvery == 0) {
            const double phase = scale_ * (p - from_);
            cos_ = std::cos(phase);
            sin_ = std::sin(phase);
        } else {
            const double c = cos_ * stepCos_ - sin_ * stepSin_;
            sin_ = sin_ * stepCos_ + cos_ * stepSin_;
            cos_ = c;
        }
        return cos_;
    }

private:
    double from_;
    double scale_;
    double stepCos_;
    double stepSin_;
    double cos_ = 1;
    double sin_ = 0;
};

} // namespace

HeldAudio::HeldAudio(std::int64_t capacity, double perAudio, std::uint64_t fadeSamples)
    : capacity_(std::max<std::int64_t>(capacity, 0)), perAudio_(std::max(perAudio, 1e-9)),
      fadeSamples_(fadeSamples), ring_(static_cast<std::size_t>(capacity_)) {
    windows_.reserve(4);
}

HeldAudio HeldAudio::forRecording(std::uint64_t captureRate, std::uint32_t audioRate,
                                  std::uint64_t tailSamples) {
    const double ratio =
        std::max(static_cast<double>(captureRate) / static_cast<double>(audioRate < 2 ? 1 : audioRate), 1e-9);
    const auto fade = static_cast<std::uint64_t>(static_cast<double>(captureRate) / 1000.0 * 5.0);
    const double capacity = std::ceil(static_cast<double>(fade + tailSamples) / ratio);
    return HeldAudio(static_cast<std::int64_t>(std::max(capacity, 0.0)), ratio, fade);
}

void HeldAudio::push(std::span<const float> audio, std::uint64_t endingAt, std::vector<float>& released) {
    released.clear();
    if (audio.empty())
        return;
    endSample_ = std::max(endSample_, endingAt);
    const std::size_t n = audio.size();
    const std::size_t size = ring_.size();
    const std::size_t total = count_ + n;
    const std::size_t release = total > size ? total - size : 0;
    const std::size_t fromHeld = std::min(release, count_);
    const std::size_t fromNew = release - fromHeld;

    // The oldest held samples leave first; the ring then has room for what stays of the new audio.
    if (fromHeld != 0) {
        released.reserve(release);
        copyHeld(0, fromHeld, released);
        head_ = (head_ + fromHeld) % size;
        count_ -= fromHeld;
    }
    // New sample j lies n - j samples before the newest end; the pending windows shape it before
    // it is released or held.
    if (fromNew != 0) {
        const std::size_t at = released.size();
        released.insert(released.end(), audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(fromNew));
        for (const Window& window : windows_)
            apply(window, released.data() + at, fromNew, n);
        head_ = 0; // the ring is empty here
    }
    std::size_t j = fromNew;
    while (j < n) {
        const std::size_t tail = (head_ + count_) % size;
        const std::size_t length = std::min(n - j, size - tail);
        float* into = ring_.data() + tail;
        std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(j), length, into);
        for (const Window& window : windows_)
            apply(window, into, length, n - j);
        count_ += length;
        j += length;
    }
    std::erase_if(windows_, [&](const Window& window) { return window.c <= endSample_; });
}

std::vector<float> HeldAudio::push(std::span<const float> audio, std::uint64_t endingAt) {
    std::vector<float> released;
    push(audio, endingAt, released);
    return released;
}

void HeldAudio::apply(const Window& window, float* data, std::size_t length, std::size_t fromEnd) const {
    const auto a = static_cast<double>(window.a);
    const auto b = static_cast<double>(window.b);
    const auto c = static_cast<double>(window.c);
    const auto end = static_cast<double>(endSample_);
    const auto position = [&](std::size_t k) { return end - perAudio_ * static_cast<double>(fromEnd - k); };
    // Positions rise with k, so the samples a window reaches form one run, split where the fade
    // meets the silence; its ends are found by bisection over the same positions.
    const auto firstAtOrAfter = [&](double x) {
        std::size_t lo = 0;
        std::size_t hi = length;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (position(mid) >= x)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    // out: fade over [a, b), silence over [b, c); in: silence over [a, b), fade over [b, c).
    const std::size_t from = firstAtOrAfter(a);
    const std::size_t split = std::max(from, firstAtOrAfter(b));
    const std::size_t to = std::max(split, firstAtOrAfter(c));
    if (window.fadeOut) {
        if (window.a < window.b && from < split) {
            CosineRun run(a, b - a, perAudio_);
            for (std::size_t k = from; k < split; ++k)
                data[k] = static_cast<float>(data[k] * ((1 + run.next(k - from, position(k))) / 2));
        }
        std::fill(data + split, data + to, 0.0f);
    } else {
        std::fill(data + from, data + split, 0.0f);
        if (split == to)
            return;
        CosineRun run(b, c - b, perAudio_);
        for (std::size_t k = split; k < to; ++k)
            data[k] = static_cast<float>(data[k] * ((1 - run.next(k - split, position(k))) / 2));
    }
}

void HeldAudio::applyHeld(const Window& window) {
    if (count_ == 0)
        return;
    const std::size_t first = std::min(count_, ring_.size() - head_);
    apply(window, ring_.data() + head_, first, count_);
    if (first < count_)
        apply(window, ring_.data(), count_ - first, count_ - first);
}

void HeldAudio::copyHeld(std::size_t from, std::size_t to, std::vector<float>& out) const {
    const std::size_t size = ring_.size();
    while (from < to) {
        const std::size_t at = (head_ + from) % size;
        const std::size_t length = std::min(to - from, size - at);
        out.insert(out.end(), ring_.begin() + static_cast<std::ptrdiff_t>(at),
                   ring_.begin() + static_cast<std::ptrdiff_t>(at + length));
        from += length;
    }
}

std::vector<float> HeldAudio::samples() const {
    std::vector<float> out;
    out.reserve(count_);
    copyHeld(0, count_, out);
    return out;
}

void HeldAudio::silence(std::uint64_t before, std::uint64_t tail) {
    std::uint64_t from = 0;
    std::uint64_t fadeFrom = 0;
    if (tail < before) {
        from = before - tail;
        fadeFrom = from < fadeSamples_ ? 0 : from - fadeSamples_;
    }
    const Window window{true, fadeFrom, from, before};
    applyHeld(window);
    if (endSample_ < before)
        windows_.push_back(window);
}

void HeldAudio::fadeIn(std::uint64_t from, std::uint64_t length) {
    const double ceiled = std::ceil(perAudio_) - 1;
    const auto guard = static_cast<std::uint64_t>(std::max(ceiled, 0.0));
    const std::uint64_t to = from + std::max<std::uint64_t>(length, 1);
    const std::uint64_t silentFrom = from < guard ? 0 : from - guard;
    const Window window{false, silentFrom, from, to};
    applyHeld(window);
    if (endSample_ < to)
        windows_.push_back(window);
}

HeldAudio::Drained HeldAudio::drain(std::uint64_t before) {
    std::size_t after = 0;
    if (before < endSample_)
        after = static_cast<std::size_t>(std::llround(static_cast<double>(endSample_ - before) / perAudio_));
    const std::size_t split = count_ - std::min(after, count_);
    Drained drained;
    drained.kept.reserve(split);
    drained.after.reserve(count_ - split);
    copyHeld(0, split, drained.kept);
    copyHeld(split, count_, drained.after);
    head_ = 0;
    count_ = 0;
    windows_.clear();
    return drained;
}

std::uint64_t HeldAudio::startSample() const noexcept {
    const auto span = std::llround(perAudio_ * static_cast<double>(count_));
    if (span < 0 || static_cast<std::uint64_t>(span) > endSample_)
        return 0;
    return endSample_ - static_cast<std::uint64_t>(span);
}

} // namespace corvane::server
