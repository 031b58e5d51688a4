#pragma once

// The band mode of the fake rtl_tcp server: cu8 samples synthesised at the centre and rate the client
// set, carriers at absolute frequencies over Gaussian noise. A retune takes effect only after the
// settle time, as a real tuner's PLL does. What it makes can be copied into a file.
//
// A keyed carrier is on for onMs of every onMs + offMs on the wall clock (CLOCK_REALTIME), so a peer
// that reads the same clock knows when each key-down began.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::engine::testing {

class FakeBandSignal {
public:
    struct Carrier {
        std::uint64_t hz = 0;
        double dBFS = -30;      // power relative to a full-scale complex tone
        std::uint32_t onMs = 0; // 0: always on
        std::uint32_t offMs = 0;
    };

    FakeBandSignal(std::vector<Carrier> carriers, double noiseDBFS, std::chrono::milliseconds settle,
                   const std::string& teePath = {})
        : carriers_(std::move(carriers)), phasors_(carriers_.size(), std::complex<double>(1.0, 0.0)),
          noiseSigma_(std::sqrt(std::pow(10.0, noiseDBFS / 10.0) / 2.0)), settle_(settle) {
        if (!teePath.empty()) {
            tee_.open(teePath, std::ios::binary | std::ios::trunc);
            if (!tee_)
                throw std::runtime_error("cannot write " + teePath);
        }
    }

    // Set-frequency (0x01) and set-sample-rate (0x02); gain commands are accepted and change nothing.
    void command(std::uint8_t code, std::uint32_t parameter) {
        std::lock_guard lock(mutex_);
        if (code == 0x01) {
            previousCentre_ = centreNowLocked();
            centre_ = parameter;
            retunedAt_ = std::chrono::steady_clock::now();
        } else if (code == 0x02 && parameter > 0) {
            rate_ = parameter;
        }
    }

    std::uint32_t rate() const {
        std::lock_guard lock(mutex_);
        return rate_;
    }

    // The next `samples` IQ pairs as cu8 bytes. Made at the radio's full rate for the whole of a test,
    // so each sample costs a table load per rail and a complex multiply per carrier, no libm call.
    std::string next(std::size_t samples) {
        std::lock_guard lock(mutex_);
        const double centre = static_cast<double>(centreNowLocked());
        const double rate = static_cast<double>(rate_);
        const double msPerSample = 1000.0 / rate;
        const double startMs =
            std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        live_.clear();
        for (std::size_t k = 0; k < carriers_.size(); ++k) {
            const double step = 2.0 * M_PI * (static_cast<double>(carriers_[k].hz) - centre) / rate;
            // Only what the band at this centre holds reaches the samples.
            if (std::fabs(step) >= M_PI)
                continue;
            const Carrier& c = carriers_[k];
            const double period = static_cast<double>(c.onMs) + static_cast<double>(c.offMs);
            const bool keyed = c.onMs != 0 && c.offMs != 0;
            live_.push_back(Live{k, std::polar(1.0, step), std::pow(10.0, c.dBFS / 20.0), keyed, period,
                                 static_cast<double>(c.onMs), keyed ? std::fmod(startMs, period) : 0.0});
        }
        std::string out(samples * 2, '\0');
        for (std::size_t i = 0; i < samples; ++i) {
            double re = noise() * noiseSigma_;
            double im = noise() * noiseSigma_;
            for (Live& c : live_) {
                std::complex<double>& phasor = phasors_[c.index];
                if (!c.keyed || c.intoPeriodMs < c.onMs) {
                    re += c.amplitude * phasor.real();
                    im += c.amplitude * phasor.imag();
                }
                phasor *= c.step;
                if (c.keyed) {
                    c.intoPeriodMs += msPerSample;
                    if (c.intoPeriodMs >= c.periodMs)
                        c.intoPeriodMs -= c.periodMs;
                }
            }
            out[2 * i] = static_cast<char>(toByte(re));
            out[2 * i + 1] = static_cast<char>(toByte(im));
        }
        // A block's rounding would otherwise grow the tone's amplitude over a long run.
        for (const Live& c : live_)
            phasors_[c.index] /= std::abs(phasors_[c.index]);
        if (tee_.is_open())
            tee_.write(out.data(), static_cast<std::streamsize>(out.size()));
        return out;
    }

private:
    struct Live {
        std::size_t index;
        std::complex<double> step;
        double amplitude;
        bool keyed;
        double periodMs;
        double onMs;
        double intoPeriodMs;
    };
    static constexpr std::size_t kNoiseTable = std::size_t{1} << 16;

    static std::vector<double> gaussianTable() {
        std::mt19937 random(20260);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::vector<double> table(kNoiseTable);
        for (double& value : table)
            value = normal(random);
        return table;
    }
    // One draw of unit Gaussian noise: a table entry picked by xorshift64*, independent from sample to
    // sample.
    double noise() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return noiseTable_[(state_ * 0x2545F4914F6CDD1DULL) >> 48];
    }
    static std::uint8_t toByte(double x) {
        const double value = std::round(127.5 + 127.5 * x);
        return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
    }
    std::uint64_t centreNowLocked() const {
        if (std::chrono::steady_clock::now() - retunedAt_ < settle_)
            return previousCentre_;
        return centre_;
    }

    const std::vector<Carrier> carriers_;
    mutable std::mutex mutex_;
    std::vector<std::complex<double>> phasors_;
    std::vector<Live> live_;
    const double noiseSigma_;
    const std::chrono::milliseconds settle_;
    std::uint64_t centre_ = 100'000'000;
    std::uint64_t previousCentre_ = 100'000'000;
    std::chrono::steady_clock::time_point retunedAt_{};
    std::uint32_t rate_ = 2'400'000;
    const std::vector<double> noiseTable_ = gaussianTable();
    std::uint64_t state_ = 20260;
    std::ofstream tee_;
};

} // namespace corvane::engine::testing
