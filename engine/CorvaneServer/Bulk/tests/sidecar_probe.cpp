// Opens an IQ file pair with the daemon's own reader and prints, as one JSON object, what it made
// of the sidecar and the samples: the modulator's self-test compares it with what it wrote.
#include "EngineCore/Devices/IQFileReader.hpp"
#include "EngineCore/EngineError.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <vector>

using corvane::engine::IQFileReader;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: sidecar_probe <file.cf32>\n";
        return 64;
    }
    try {
        IQFileReader reader(argv[1]);
        std::vector<float> block(2 * IQFileReader::defaultMaxBlock);
        double sumI = 0, sumQ = 0, energy = 0;
        std::uint64_t delivered = 0;
        nlohmann::json first = nlohmann::json::array();
        for (;;) {
            const corvane::engine::SampleBuffer into{block.data(), IQFileReader::defaultMaxBlock,
                                                     corvane::engine::SampleFormat::cf32};
            const std::ptrdiff_t n = reader.read(into);
            if (n <= 0)
                break;
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                const double re = block[2 * i], im = block[2 * i + 1];
                sumI += re;
                sumQ += im;
                energy += re * re + im * im;
                if (first.size() < 4)
                    first.push_back({re, im});
            }
            delivered += static_cast<std::uint64_t>(n);
        }
        const std::string text = reader.sidecar().encode();
        nlohmann::json out = {{"sidecar", nlohmann::json::parse(text)},
                              {"text", text},
                              {"sample_count", reader.sampleCount()},
                              {"delivered", delivered},
                              {"sum_i", sumI},
                              {"sum_q", sumQ},
                              {"energy", energy},
                              {"first", first}};
        std::cout << out.dump() << "\n";
        return 0;
    } catch (const corvane::engine::EngineError& error) {
        std::cerr << "sidecar_probe: " << error.what() << "\n";
        return 1;
    }
}
