#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app {

// Statistics over FFT rows (dB levels, lowest frequency first).
struct SpectrumFold {
    static constexpr float peakAboveFloorDB = 15;

    struct Peak {
        uint64_t centerHz = 0;
        float db = 0;
        friend bool operator==(const Peak&, const Peak&) = default;
    };
    struct Squelch {
        double thresholdDB = 0;
        double floorDB = 0;
    };

    // The level at index count / 2 of the sorted row (the upper middle for an even count); NaN when
    // empty. NaN levels sort last.
    static float medianDB(const std::vector<float>& row);
    // Up to n local maxima at or above minDB, loudest first, each at least max(3 bins, span / 128)
    // from those picked before it.
    static std::vector<Peak> loudestBins(const std::vector<float>& row, uint64_t centerHz, uint64_t spanHz,
                                         int n, float minDB);
    // The loudest peak 15 dB above the row's median.
    static std::optional<Peak> strongest(const std::vector<float>& row, uint64_t centerHz, uint64_t spanHz);
    // The median scaled to the channel's width as the floor, and 10 dB above it (whole dB) as the level.
    static Squelch autoSquelch(const std::vector<float>& row, uint64_t sampleRate, uint32_t bandwidthHz);
    static double channelFloorDB(double binFloorDB, int64_t bins, uint64_t sampleRate, uint32_t bandwidthHz);
    // "−73 dBFS · 23 dB over the floor".
    static std::string levelWords(float levelDB, float floorDB);
};

// The running per-bin maximum of rows of one length; a row of another length starts it afresh.
struct MaxHold {
    std::vector<float> levelsDB;
    int64_t rows = 0;

    void reset() { *this = MaxHold(); }
    void fold(const std::vector<float>& row);
    friend bool operator==(const MaxHold&, const MaxHold&) = default;
};

// A noise floor that follows a drop at once and a rise only after 5 s of samples above the slack.
struct HeldFloor {
    static constexpr float slackDB = 4;
    static constexpr double riseSeconds = 5;

    float floorDB = std::numeric_limits<float>::quiet_NaN();
    std::optional<uint64_t> riseStart;

    void reset() { *this = HeldFloor(); }
    float fold(float medianDB, uint64_t atSample, uint64_t sampleRate);
};

} // namespace corvane::app
