#include "CorvaneServer/Recording/HeldAudio.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::server {

namespace {

double fadeOutGain(double p, double a, double b) {
    return (1 + std::cos(std::numbers::pi * (p - a) / (b - a))) / 2;
}
double fadeInGain(double p, double a, double b) {
    return (1 - std::cos(std::numbers::pi * (p - a) / (b - a))) / 2;
}

} // namespace

HeldAudio::HeldAudio(std::int64_t capacity, double perAudio, std::uint64_t fadeSamples)
    : capacity_(std::max<std::int64_t>(capacity, 0)), perAudio_(std::max(perAudio, 1e-9)),
      fadeSamples_(fadeSamples) {
    samples_.reserve(static_cast<std::size_t>(capacity_) + 4096);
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

double HeldAudio::position(std::size_t index) const noexcept {
    return static_cast<double>(endSample_) - perAudio_ * static_cast<double>(samples_.size() - index);
}

std::vector<float> HeldAudio::push(std::span<const float> audio, std::uint64_t endingAt) {
    if (audio.empty())
        return {};
    const std::size_t start = samples_.size();
    samples_.insert(samples_.end(), audio.begin(), audio.end());
    endSample_ = std::max(endSample_, endingAt);
    for (const Window& window : windows_)
        apply(window, start);
    std::erase_if(windows_, [&](const Window& window) { return window.c <= endSample_; });
    const auto keep = static_cast<std::size_t>(capacity_);
    if (samples_.size() <= keep)
        return {};
    const std::size_t released = samples_.size() - keep;
    std::vector<float> out(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(released));
    // The held part is small (a few hundred samples): moving it to the front is cheap.
    std::copy(samples_.begin() + static_cast<std::ptrdiff_t>(released), samples_.end(), samples_.begin());
    samples_.resize(keep);
    return out;
}

void HeldAudio::apply(const Window& window, std::size_t from) {
    const auto a = static_cast<double>(window.a);
    const auto b = static_cast<double>(window.b);
    const auto c = static_cast<double>(window.c);
    for (std::size_t i = from; i < samples_.size(); ++i) {
        const double p = position(i);
        if (window.fadeOut) {
            if (p >= b && p < c)
                samples_[i] = 0;
            else if (p >= a && p < b && window.a < window.b)
                samples_[i] = static_cast<float>(samples_[i] * fadeOutGain(p, a, b));
        } else {
            if (p >= a && p < b)
                samples_[i] = 0;
            else if (p >= b && p < c)
                samples_[i] = static_cast<float>(samples_[i] * fadeInGain(p, b, c));
        }
    }
}

void HeldAudio::silence(std::uint64_t before, std::uint64_t tail) {
    std::uint64_t from = 0;
    std::uint64_t fadeFrom = 0;
    if (tail < before) {
        from = before - tail;
        fadeFrom = from < fadeSamples_ ? 0 : from - fadeSamples_;
    }
    const Window window{true, fadeFrom, from, before};
    apply(window, 0);
    if (endSample_ < before)
        windows_.push_back(window);
}

void HeldAudio::fadeIn(std::uint64_t from, std::uint64_t length) {
    const double ceiled = std::ceil(perAudio_) - 1;
    const auto guard = static_cast<std::uint64_t>(std::max(ceiled, 0.0));
    const std::uint64_t to = from + std::max<std::uint64_t>(length, 1);
    const std::uint64_t silentFrom = from < guard ? 0 : from - guard;
    const Window window{false, silentFrom, from, to};
    apply(window, 0);
    if (endSample_ < to)
        windows_.push_back(window);
}

HeldAudio::Drained HeldAudio::drain(std::uint64_t before) {
    std::size_t after = 0;
    if (before < endSample_)
        after = static_cast<std::size_t>(std::llround(static_cast<double>(endSample_ - before) / perAudio_));
    const std::size_t split = samples_.size() - std::min(after, samples_.size());
    Drained drained;
    drained.kept.assign(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(split));
    drained.after.assign(samples_.begin() + static_cast<std::ptrdiff_t>(split), samples_.end());
    samples_.clear();
    windows_.clear();
    return drained;
}

std::uint64_t HeldAudio::startSample() const noexcept {
    const auto span = std::llround(perAudio_ * static_cast<double>(samples_.size()));
    if (span < 0 || static_cast<std::uint64_t>(span) > endSample_)
        return 0;
    return endSample_ - static_cast<std::uint64_t>(span);
}

} // namespace corvane::server
