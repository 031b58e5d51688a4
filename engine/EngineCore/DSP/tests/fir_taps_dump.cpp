// Writes the low-pass designs the channel path uses, one per line: "taps cutoffHz rate h0 h1 ...",
// for the scipy comparison script.
#include "EngineCore/DSP/Filters/FIRDesign.hpp"

#include <cstdio>

int main() {
    struct Design {
        double cutoff, rate;
        long taps;
    };
    const Design designs[] = {
        {800, 48000, 481},       // sub-audible stage 1 at 48 kS/s
        {320, 4000, 135},        // sub-audible stage 2
        {199.1, 48780.49, 1023}, // one-stage sub-audible path
        {11250, 2048000, 37},    // nfm stage 1 at 2.048 MS/s
        {23040, 256000, 201},    // anti-alias stage 2
        {6250, 51200, 67},       // nfm selectivity
        {250, 51200, 1639},      // cw selectivity
        {100000, 2048000, 147},  // wfm stage 1
        {15000, 256000, 49},     // wfm audio
        {1000, 48000, 3},        {1000, 48000, 1},
    };
    for (const Design& d : designs) {
        const auto h = corvane::engine::FIRDesign::lowPass(d.cutoff, d.rate, d.taps);
        std::printf("%ld %.17g %.17g", d.taps, d.cutoff, d.rate);
        for (float v : h) {
            std::printf(" %.9g", static_cast<double>(v));
        }
        std::printf("\n");
    }
    return 0;
}
