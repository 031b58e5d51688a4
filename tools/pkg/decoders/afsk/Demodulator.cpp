#include "pkg/decoders/afsk/Demodulator.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "pkg/plugin/CaptureRate.hpp"

namespace corvane::tools::afsk {

namespace {

constexpr double kBaud = 1200;
constexpr double kMarkHz = 1200;
constexpr double kSpaceHz = 2200;

const Options& slicersInRange(const Options& options) {
    if (options.moreSlicers.size() + 1 > static_cast<std::size_t>(Demodulator::kMaxSlicers)) {
        throw std::invalid_argument("afsk: more than 4 slicers");
    }
    return options;
}

// The slicers side by side, one in each lane.
using Lanes = double __attribute__((vector_size(32)));
using Masks = std::int64_t __attribute__((vector_size(32)));

// By reference, so no vector crosses a call where AVX is off.
void load(Lanes& v, const std::array<double, Demodulator::kMaxSlicers>& a) {
    std::memcpy(&v, a.data(), sizeof v);
}

void store(std::array<double, Demodulator::kMaxSlicers>& a, const Lanes& v) {
    std::memcpy(a.data(), &v, sizeof v);
}

int bitsOf(const Masks& m) {
    int bits = 0;
    for (int k = 0; k < Demodulator::kMaxSlicers; ++k) {
        bits |= m[k] != 0 ? 1 << k : 0;
    }
    return bits;
}

// The smoother and bit clock of every slicer, one sample at a time, each lane doing the one-slicer
// form's operations in its order (so a lone slicer decides as before, to the bit). The samples
// at which any slicer takes a bit go to `due`; returns how many.
//
// The AVX2 copy, picked at load time where the processor has it, runs the four lanes in one
// register. The smoothers' chain is what bounds a sample, and the lanes share it.
__attribute__((target_clones("avx2", "default"))) std::size_t
slice(Demodulator::Slicers& s, const double* mark, const double* space, std::size_t first, std::size_t n,
      bool normalize, double dcGain, double step, double keep, int active,
      Demodulator::Due* due) {
    Lanes twist, smGain, dc, smooth, phase;
    load(twist, s.twist);
    load(smGain, s.gain);
    load(dc, s.dc);
    load(smooth, s.smooth);
    load(phase, s.phase);
    Masks sign = {s.sign[0] ? -1 : 0, s.sign[1] ? -1 : 0, s.sign[2] ? -1 : 0, s.sign[3] ? -1 : 0};
    bool have = s.haveSign;
    const Lanes zero = {}, one = zero + 1, two = zero + 2;
    const double perStep = 1 / step;
    // One sample: the smoothers, the levels, the clocks' phases stepped on (not yet wrapped).
    const auto advance = [&](std::size_t i) {
        const Lanes m = zero + mark[i], sp = zero + space[i];
        const Lanes e = m - twist * sp;
        const Lanes d = normalize ? e / (1e-12 + m + twist * sp) : e;
        // Off, the tracker would stay at 0 and only lengthen the chain.
        if (dcGain != 0) {
            dc = dc + (d - dc) * dcGain;
        }
        smooth = smooth + smGain * (d - dc - smooth);
        const Masks level = smooth >= zero;
        if (have) {
            phase = (level != sign) ? keep * phase : phase;
        }
        sign = level;
        have = true;
        phase += step;
    };
    // A level change only draws a phase towards 0, so no lane passes 1 sooner than the highest
    // lane's phase (or 0) would by steps alone: the samples before that need no look at the lanes.
    const bool drawsIn = keep >= 0 && keep <= 1;
    std::size_t count = 0;
    for (std::size_t i = first; i < n;) {
        if (drawsIn) {
            const double top = std::max({0.0, phase[0], phase[1], phase[2], phase[3]});
            const auto quiet = static_cast<std::size_t>(std::max(0.0, (1 - top) * perStep - 1));
            for (const std::size_t end = std::min(n, i + quiet); i < end; ++i) {
                advance(i);
            }
            if (i == n) {
                break;
            }
        }
        advance(i);
        const Masks taken = phase >= one;
        phase = taken ? phase - two : phase;
        if (const int slicers = bitsOf(taken) & active; slicers != 0) {
            due[count++] = {static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(slicers),
                            static_cast<std::uint8_t>(bitsOf(sign))};
        }
        ++i;
    }
    store(s.dc, dc);
    store(s.smooth, smooth);
    store(s.phase, phase);
    for (int k = 0; k < Demodulator::kMaxSlicers; ++k) {
        s.sign[static_cast<std::size_t>(k)] = sign[k] != 0;
    }
    s.haveSign = have;
    return count;
}

} // namespace

Demodulator::Demodulator(double rate, const Options& options, Correlation correlation)
    : opt_(slicersInRange(options)), tones_(plugin::audioRateInRange(rate, "afsk"),
                            static_cast<int>(std::lround(options.windowBits * rate / kBaud)), kMarkHz,
                            kSpaceHz, correlation),
      step_(2 * kBaud / rate), keep_(1 - options.pllGain) {
    const auto gainOf = [&](double smoothBits) { return 1 / (smoothBits * rate / kBaud); };
    // Lanes with no slicer run as copies of the first; their bits are never taken.
    slicers_.twist.fill(std::pow(10.0, opt_.twistDB / 20.0));
    slicers_.gain.fill(gainOf(opt_.smoothBits));
    for (std::size_t k = 0; k < opt_.moreSlicers.size(); ++k) {
        slicers_.twist[k + 1] = std::pow(10.0, opt_.moreSlicers[k].twistDB / 20.0);
        slicers_.gain[k + 1] = gainOf(opt_.moreSlicers[k].smoothBits);
    }
    if (opt_.dcBits > 0) {
        dcGain_ = 1 / (opt_.dcBits * rate / kBaud);
    }
}

void Demodulator::reset() {
    tones_.reset();
    prevIn_ = 0;
    const auto twist = slicers_.twist, gain = slicers_.gain;
    const auto lastLevel = slicers_.lastLevel;
    slicers_ = Slicers{};
    slicers_.twist = twist;
    slicers_.gain = gain;
    slicers_.lastLevel = lastLevel;
}

void Demodulator::feed(std::span<const float> samples, const BitSink& sink) {
    feed(samples, [&](int slicer, int bit, std::int64_t index) {
        if (slicer == 0) {
            sink(bit, index);
        }
    });
}

void Demodulator::feed(std::span<const float> samples, const SlicedBitSink& sink) {
    for (std::size_t at = 0; at < samples.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, samples.size() - at);
        if (opt_.preEmphasis == 0) {
            // Off, the filter is a plain widening, which runs in vector lanes.
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), n, filtered_.begin());
            prevIn_ = samples[at + n - 1];
        } else {
            double prev = prevIn_;
            for (std::size_t i = 0; i < n; ++i) {
                const double x = samples[at + i];
                filtered_[i] = x - opt_.preEmphasis * prev;
                prev = x;
            }
            prevIn_ = prev;
        }
        const std::size_t first = tones_.slide(filtered_.data(), n, mark_.data(), space_.data());
        index_ += static_cast<std::int64_t>(first);
        decide(first, n, sink);
    }
}

void Demodulator::decide(std::size_t first, std::size_t n, const SlicedBitSink& sink) {
    const std::size_t count = slice(slicers_, mark_.data(), space_.data(), first, n, opt_.normalize, dcGain_,
                                    step_, keep_, (1 << slicers()) - 1, due_.data());
    // NRZI per slicer: 1 when the level is the one at its previous bit, else 0.
    for (std::size_t j = 0; j < count; ++j) {
        const Due& due = due_[j];
        const std::int64_t index = index_ + static_cast<std::int64_t>(due.sample - first);
        for (int k = 0; k < slicers(); ++k) {
            if ((due.slicers >> k & 1) != 0) {
                const bool level = (due.levels >> k & 1) != 0;
                auto& last = slicers_.lastLevel[static_cast<std::size_t>(k)];
                sink(k, level == last ? 1 : 0, index);
                last = level;
            }
        }
    }
    index_ += static_cast<std::int64_t>(n - first);
}

} // namespace corvane::tools::afsk
