// Writes blocks and the rows SpectrumAnalyzer makes of them, for the numpy comparison script:
// per block one line "N kind", one line of 2N input floats, one line of N row values. Kind "tone"
// is a full-scale tone at +rate/4; kind "noisy" adds noise 20 dB down, so that every bin of the row
// stays within the range a float transform resolves to 0.01 dB.
#include "EngineCore/DSP/Spectrum/SpectrumAnalyzer.hpp"
#include "EngineCore/SampleStorage.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

int main() {
    using namespace corvane::engine;
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    std::mt19937 rng(7);
    std::normal_distribution<double> unit(0.0, 1.0);
    for (int64_t n : {8, 1024, 16384})
        for (double noiseLevel : {0.0, 0.1}) {
            SampleStorage block(n, SampleFormat::cf32);
            auto* iq = static_cast<float*>(block.base());
            for (int64_t k = 0; k < n; ++k) {
                const double phi = 2.0 * std::numbers::pi * 0.25 * static_cast<double>(k); // +rate/4
                iq[2 * k] = static_cast<float>(std::cos(phi) + noiseLevel * unit(rng));
                iq[2 * k + 1] = static_cast<float>(std::sin(phi) + noiseLevel * unit(rng));
            }
            SpectrumAnalyzer analyzer(n);
            std::vector<float> row(static_cast<std::size_t>(n));
            analyzer.analyze(block.view(), row);
            std::printf("%ld %s\n", static_cast<long>(n), noiseLevel > 0.0 ? "noisy" : "tone");
            for (int64_t k = 0; k < 2 * n; ++k) {
                std::printf("%.9g ", static_cast<double>(iq[k]));
            }
            std::printf("\n");
            for (float v : row) {
                std::printf("%.9g ", static_cast<double>(v));
            }
            std::printf("\n");
        }
    return 0;
}
