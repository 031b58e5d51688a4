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

        bool keyedAt(double wallMs) const {
            if (onMs == 0 || offMs == 0)
                return true;
            const double period = static_cast<double>(onMs) + static_cast<double>(offMs);
            return std::fmod(wallMs, period) < static_cast<double>(onMs);
        }
    };

    FakeBandSignal(std::vector<Carrier> carriers, double noiseDBFS, std::chrono::milliseconds settle,
                   const std::string& teePath = {})
        : carriers_(std::move(carriers)), phases_(carriers_.size(), 0.0),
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

    // The next `samples` IQ pairs as cu8 bytes.
    std::string next(std::size_t samples) {
        std::lock_guard lock(mutex_);
        const double centre = static_cast<double>(centreNowLocked());
        const double rate = static_cast<double>(rate_);
        std::vector<double> steps(carriers_.size()), amplitudes(carriers_.size());
        for (std::size_t k = 0; k < carriers_.size(); ++k) {
            steps[k] = 2.0 * M_PI * (static_cast<double>(carriers_[k].hz) - centre) / rate;
            amplitudes[k] = std::pow(10.0, carriers_[k].dBFS / 20.0);
        }
        const double startMs =
            std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        std::string out(samples * 2, '\0');
        for (std::size_t i = 0; i < samples; ++i) {
            const double wallMs = startMs + 1000.0 * static_cast<double>(i) / rate;
            double re = noise_(random_) * noiseSigma_;
            double im = noise_(random_) * noiseSigma_;
            for (std::size_t k = 0; k < carriers_.size(); ++k) {
                // Only what the band at this centre holds reaches the samples.
                if (std::fabs(steps[k]) >= M_PI)
                    continue;
                if (carriers_[k].keyedAt(wallMs)) {
                    re += amplitudes[k] * std::cos(phases_[k]);
                    im += amplitudes[k] * std::sin(phases_[k]);
                }
                phases_[k] = std::remainder(phases_[k] + steps[k], 2.0 * M_PI);
            }
            out[2 * i] = static_cast<char>(toByte(re));
            out[2 * i + 1] = static_cast<char>(toByte(im));
        }
        if (tee_.is_open())
            tee_.write(out.data(), static_cast<std::streamsize>(out.size()));
        return out;
    }

private:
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
    std::vector<double> phases_;
    const double noiseSigma_;
    const std::chrono::milliseconds settle_;
    std::uint64_t centre_ = 100'000'000;
    std::uint64_t previousCentre_ = 100'000'000;
    std::chrono::steady_clock::time_point retunedAt_{};
    std::uint32_t rate_ = 2'400'000;
    std::mt19937 random_{20260};
    std::normal_distribution<double> noise_{0.0, 1.0};
    std::ofstream tee_;
};

} // namespace corvane::engine::testing
