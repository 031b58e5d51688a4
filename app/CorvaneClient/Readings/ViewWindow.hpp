#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// A closed range of hertz.
struct HzRange {
    uint64_t lower = 0;
    uint64_t upper = 0;
    friend bool operator==(const HzRange&, const HzRange&) = default;
};

// The waterfall's window onto the capture: at least 64 bins of spectrum wide, at most the sample rate,
// around a focus and inside the capture. Pure functions; the app session keeps zoom, centre and tuning.
struct ViewWindow {
    static constexpr int64_t minimumBins = 64;

    struct Fit {
        uint64_t spanHz = 0;
        uint64_t focusHz = 0;
        HzRange shown;
        bool whole = false; // the unpadded band lies inside the capture
        friend bool operator==(const Fit&, const Fit&) = default;
    };
    enum class Edge { below, above };
    struct Drag {
        int64_t viewCentreHz = 0;
        int64_t captureCentreHz = 0;
        friend bool operator==(const Drag&, const Drag&) = default;
    };

    static HzRange span(uint64_t centerHz, uint64_t sampleRate);
    static uint64_t narrowest(uint64_t sampleRate, int64_t bins);
    static uint64_t clampedSpan(uint64_t spanHz, uint64_t sampleRate, int64_t bins);
    static uint64_t zoomedIn(uint64_t spanHz, uint64_t sampleRate, int64_t bins);
    static uint64_t zoomedOut(uint64_t spanHz, uint64_t sampleRate, int64_t bins);
    static std::optional<HzRange> visible(uint64_t centerHz, uint64_t sampleRate, uint64_t spanHz,
                                          uint64_t focusHz);
    static std::optional<Fit> fit(uint64_t lowHz, uint64_t highHz, uint64_t padHz, uint64_t centerHz,
                                  uint64_t sampleRate, int64_t bins);
    static std::optional<HzRange> shown(uint64_t centerHz, uint64_t sampleRate, int64_t bins,
                                        const std::optional<HzRange>& band, uint64_t bandPadHz,
                                        std::optional<uint64_t> spanHz, std::optional<uint64_t> centreHz,
                                        std::optional<uint64_t> tunedHz);
    // No view centre once the tuned frequency has left the window: the view follows the tuning again.
    static std::optional<uint64_t> followed(std::optional<uint64_t> centreHz,
                                            const std::optional<HzRange>& shown,
                                            std::optional<uint64_t> tunedHz);
    static std::optional<Edge> edge(std::optional<uint64_t> hz, const std::optional<HzRange>& shown);
    // "◂ 145.500" or "145.500 ▸".
    static std::string edgeWords(Edge edge, uint64_t hz);
    static std::optional<HzRange> thumb(const std::optional<HzRange>& shown, const HzRange& capture);
    static Drag dragged(int64_t viewCentreHz, int64_t byHz, uint64_t spanHz, int64_t captureCentreHz,
                        uint64_t sampleRate, const std::optional<HzRange>& within);
    static Drag stepped(int64_t viewCentreHz, bool up, uint64_t spanHz, int64_t captureCentreHz,
                        uint64_t sampleRate, const std::optional<HzRange>& within);
    // "144.390 to 144.410 MHz", more decimals for narrower windows.
    static std::string valueWords(const HzRange& range);
    // "999 Hz", "2.5 kHz", "48 kHz", "2.05 MHz".
    static std::string spanWords(uint64_t spanHz);
};

// The band rail's searches over tick positions in screen points.
struct RailTicks {
    static constexpr double nearestPoints = 5.0;
    static constexpr double densePoints = 3.0;

    struct Run {
        double lower = 0;
        double upper = 0;
        friend bool operator==(const Run&, const Run&) = default;
    };

    // The nearest position within the tolerance, the lowest index on a tie.
    static std::optional<size_t> nearest(double x, const std::vector<double>& positions, double within);
    // Runs of two or more finite positions closer than gap to their neighbours, ascending.
    static std::vector<Run> denseRuns(std::vector<double> positions, double gap);
};

} // namespace corvane::app
