#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace corvane::engine::probe {

// The `capture` subcommand: a radio (the fake radio on raw IQ, or the file radio on an IQ file
// pair) through a DefaultCaptureEngine into channels and sinks. Telemetry, state, anchor and
// resume lines go to standard output as JSON lines; a JSON summary to standard error.
struct CaptureOptions {
    std::string input = "-"; // raw IQ for the fake radio; "-" for standard input
    std::string file;        // an IQ file pair for the file radio instead
    std::string format = "cf32";
    std::int64_t blockSamples = 16384;
    std::uint64_t rate = 2'400'000;
    std::uint64_t centerHz = 100'000'000;
    bool loop = false;
    std::string until; // stream time at which the capture stops
    std::vector<std::string> channels;
    bool subAudible = false;
    std::vector<std::string> retunes;
    std::vector<std::string> rateChanges;
    std::vector<std::string> losses;
    std::vector<std::string> returns;
    std::string audioPath;
    std::string pace = "wait";
    bool step = false;
};

void addCaptureOptions(CLI::App& command, CaptureOptions& options);

// Throws std::invalid_argument for bad options and EngineError from the engine.
int runCapture(const CaptureOptions& options);

} // namespace corvane::engine::probe
