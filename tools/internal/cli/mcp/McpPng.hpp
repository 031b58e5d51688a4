#pragma once

#include "internal/cli/shell/plots/FFTRows.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::cli {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// An RGBA picture, alpha always 255; pixels outside it are silently not drawn.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    Canvas(int w, int h, Rgb fill);
    void set(int x, int y, Rgb c);
    Rgb at(int x, int y) const;
};

// The chart's inks.
namespace chart {
inline constexpr Rgb kBackground{30, 30, 30};
inline constexpr Rgb kGrid{70, 70, 70};
inline constexpr Rgb kFloor{110, 110, 110};
inline constexpr Rgb kLabel{150, 150, 150};
inline constexpr Rgb kMarker{230, 230, 230};
inline constexpr int kMargin = 48;
inline constexpr int kHeight = 276;
} // namespace chart

// The text in the built-in 5x7 font, top-left of the first character at (x, y), 6 columns a
// character; characters the font lacks take their room and draw nothing.
void drawText(Canvas& canvas, int x, int y, std::string_view text, Rgb colour);

// The chart of one spectrum row: bins left to right after a 48-column margin of level labels,
// grid, floor line, peak markers with their frequencies, axis ticks and a mark under the axis
// (markHz 0: none).
Canvas drawSpectrum(const std::vector<double>& bins, uint64_t centerHz, uint64_t spanHz,
                    const std::vector<Peak>& peaks, uint64_t markHz, double floorDb);
// The canvas as PNG bytes; the encoder's failure otherwise.
Result<std::string> encodePNG(const Canvas& canvas);
Result<std::string> renderSpectrumPNG(const std::vector<double>& bins, uint64_t centerHz, uint64_t spanHz,
                                      const std::vector<Peak>& peaks, uint64_t markHz, double floorDb);

} // namespace corvane::tools::cli
