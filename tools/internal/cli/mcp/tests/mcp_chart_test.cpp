/*
 * Checks the spectrum chart by looking at single pixels, and the PNG encoder by reading its output
 * back. The drawing functions fill a Canvas, encodePNG packs it, and decode() turns the PNG into
 * RGBA again so the two buffers can be compared. The plot starts at column 48 with one column for
 * each bin and covers rows 8 to 247, and the expected positions are worked out from those numbers.
 * drawSpectrum takes the bins, centre, span, peaks, a marked frequency and the floor, where 0
 * means no mark and NaN means no given floor.
 */
#include "internal/cli/mcp/McpPng.hpp"
#include "internal/ui/Style.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvane::tools::cli {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The PNG read back through libpng's own reader, as RGBA.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// On failure the result is a Decoded of size 0 with no pixels, so the size checks of the caller
// fail instead of comparing half-read data.
Decoded decode(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded out;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        return out;
    }
    // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer size from it, and
    // before the read, which converts to it. The stride of 0 passed below means tightly packed
    // rows, the layout the canvas buffer is compared in.
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
        return {};
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

std::vector<double> flatRow(size_t n, double level) {
    return std::vector<double>(n, level);
}

// Columns of the row that hold the colour.
std::vector<int> inked(const Canvas& c, int y, Rgb colour) {
    std::vector<int> xs;
    for (int x = 0; x < c.width; ++x) {
        if (c.at(x, y) == colour) {
            xs.push_back(x);
        }
    }
    return xs;
}

TEST(SpectrumChart, SizesFollowTheBinsAndThePngRoundTrips) {
    struct Case {
        size_t bins;
        // The width is 48 columns of margin plus one for each bin, with at least one plot column:
        // 0 and 1 bins both give 49, and 1024 give 1072.
        int width;
    } cases[] = {{0, 49}, {1, 49}, {1024, 1072}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bins);
        const auto bins = flatRow(c.bins, -90);
        const Canvas canvas = drawSpectrum(bins, 146'000'000, 2'400'000, {}, 0, kNaN);
        auto png = renderSpectrumPNG(bins, 146'000'000, 2'400'000, {}, 0, kNaN);
        ASSERT_TRUE(png.ok()) << png.error().message();
        const Decoded d = decode(*png);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, 276);
        EXPECT_EQ(d.rgba, canvas.rgba);
    }
}

TEST(SpectrumChart, EveryCanvasDecodesToItsOwnPixels) {
    // A chart is packed by palette; a canvas of more than 256 colours, or exactly 256, must come
    // back the same whichever way it is packed.
    struct Case {
        const char* name;
        int colours;
    } cases[] = {{"one colour", 1}, {"256 colours", 256}, {"257 colours", 257}, {"every pixel its own", 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(64, 64, chart::kBackground);
        for (int i = 0; i < 64 * 64; ++i) {
            // The low byte of k goes to red and the high byte to green, so colour 256 is (0, 1, 7)
            // and stays distinct from colour 0, (0, 0, 7). With 4096 colours no two of the 64 by
            // 64 pixels are alike.
            const int k = i % c.colours;
            canvas.set(i % 64, i / 64, Rgb{static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), 7});
        }
        auto png = encodePNG(canvas);
        ASSERT_TRUE(png.ok()) << png.error().message();
        const Decoded d = decode(*png);
        EXPECT_EQ(d.width, 64);
        EXPECT_EQ(d.rgba, canvas.rgba);
    }
    // The real chart, with its bins, fill and labels.
    std::vector<double> bins;
    for (int i = 0; i < 1024; ++i) {
        // Subtracting -60 raises bin 512: 512 * 37 % 50 is 44, so it stands at -95 + 44 + 60 = 9.
        // The other bins spread over -95 to -46.
        bins.push_back(-95.0 + (i * 37 % 50) - (i == 512 ? -60 : 0));
    }
    const Canvas chartCanvas = drawSpectrum(bins, 146'000'000, 2'400'000, {{146'000'000, -35}}, 146'000'000, kNaN);
    auto png = encodePNG(chartCanvas);
    ASSERT_TRUE(png.ok()) << png.error().message();
    EXPECT_EQ(decode(*png).rgba, chartCanvas.rgba);
}

TEST(SpectrumChart, AnEmptyRowIsAllBackground) {
    // A peak, a mark and a floor are all given, yet without bins none of them may draw, nor may
    // the grid or the labels.
    const Canvas canvas = drawSpectrum({}, 100'000'000, 1'000'000, {{100'000'000, -20}}, 100'000'000, -90);
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            ASSERT_EQ(canvas.at(x, y), chart::kBackground) << x << "," << y;
        }
    }
}

TEST(SpectrumChart, PeaksOutsideTheSpanDrawNothing) {
    const auto bins = flatRow(256, -100);
    const Canvas bare = drawSpectrum(bins, 146'000'000, 2'400'000, {}, 0, -100);
    // The span covers 144.8 to 147.2 MHz. Its upper edge is outside, so a peak at exactly 147.2
    // MHz draws nothing, while the test below shows that the lower edge is inside.
    for (uint64_t hz : {uint64_t{144'700'000}, uint64_t{147'200'000}, uint64_t{500'000'000}}) {
        SCOPED_TRACE(hz);
        const Canvas with = drawSpectrum(bins, 146'000'000, 2'400'000, {{hz, -40}}, 0, -100);
        EXPECT_EQ(with.rgba, bare.rgba);
    }
    const Canvas inside = drawSpectrum(bins, 146'000'000, 2'400'000, {{146'000'000, -40}}, 0, -100);
    EXPECT_NE(inside.rgba, bare.rgba);
}

TEST(SpectrumChart, APeakHasAMarkerAboveItsBinAndALabelKeptInside) {
    // Floor -100: bottom -110, top -50; a peak at -60 sits at offset round(1/6 * 239) = 40.
    const auto bins = flatRow(256, -100);
    const uint64_t centre = 146'000'000, span = 2'560'000; // 10 kHz a bin
    struct Case {
        uint64_t hz;
        // The column is 48 plus the distance from the lower edge in whole 10 kHz bins. For the
        // second case that is 2,555,000 / 10,000 = 255.5, cut down to 255, the last bin.
        int column;
    } cases[] = {{centre, 48 + 128}, {centre + span / 2 - 5'000, 48 + 255}, {centre - span / 2, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        const Canvas canvas = drawSpectrum(bins, centre, span, {{c.hz, -60}}, 0, -100);
        const int p = static_cast<int>(std::round(239.0 / 6));
        // The plot starts at row 8, so the peak's level lies on row 8 + 40 = 48. The marker ends
        // on row 44, and row 45 below it is still background.
        EXPECT_EQ(canvas.at(c.column, p + 4), chart::kMarker);
        EXPECT_EQ(canvas.at(c.column, p + 3), chart::kMarker);
        EXPECT_EQ(canvas.at(c.column, p + 5), chart::kBackground);
        // The label's rows: all its ink lies between column 48 and the right edge, and a label
        // pushed against an edge touches it.
        int lo = canvas.width, hi = -1;
        for (int y = p - 8; y < p - 1; ++y) {
            for (int x : inked(canvas, y, chart::kMarker)) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
        ASSERT_GE(hi, 0);
        EXPECT_GE(lo, 48);
        EXPECT_LT(hi, canvas.width);
        // A character cell is six columns wide and its glyph may not fill it, so touching an edge
        // means having ink within the outermost cell.
        if (c.column == 48 + 255) {
            EXPECT_GE(hi, canvas.width - 6);
        }
        if (c.column == 48) {
            EXPECT_LE(lo, 48 + 5);
        }
    }
}

TEST(SpectrumChart, AMarkAtTheLeftEdgeIsClippedAtTheMargin) {
    const auto bins = flatRow(64, -100);
    const uint64_t centre = 146'000'000, span = 640'000;
    const Canvas canvas = drawSpectrum(bins, centre, span, {}, centre - span / 2, -100);
    // The mark widens by one column a row, from row 251 down. At the left edge only its right half
    // fits, and the other half must not spill into column 47, which belongs to the margin.
    for (int m = 0; m <= 3; ++m) {
        EXPECT_EQ(canvas.at(48, 251 + m), chart::kMarker) << m;
        EXPECT_EQ(canvas.at(48 + m, 251 + m), chart::kMarker) << m;
        EXPECT_NE(canvas.at(47, 251 + m), chart::kMarker) << m;
    }
    const Canvas outside = drawSpectrum(bins, centre, span, {}, centre + span, -100);
    const Canvas none = drawSpectrum(bins, centre, span, {}, 0, -100);
    EXPECT_EQ(outside.rgba, none.rgba);
}

TEST(SpectrumChart, LevelsMapOntoThePlotRows) {
    // Floor -100 (bottom -110, top -50): the floor bin on row 8 + round(5/6 * 239) = 207; a bin that
    // is no number on the bottom row 247; a loud bin fills down to the floor line in half colour.
    std::vector<double> bins = flatRow(16, -100);
    bins[3] = kNaN;
    bins[5] = -60;
    const Canvas canvas = drawSpectrum(bins, 146'000'000, 160'000, {}, 0, -100);
    const int floorRow = 8 + static_cast<int>(std::round(239.0 * 5 / 6));
    const auto [r0, g0, b0] = ui::LevelRGB(0);
    // A bin that is no number takes the colour of level 0, the same as a bin at the floor.
    EXPECT_EQ(canvas.at(48 + 3, 247), (Rgb{r0, g0, b0}));
    EXPECT_EQ(canvas.at(48 + 0, floorRow), (Rgb{r0, g0, b0}));
    const int loudRow = 8 + static_cast<int>(std::round(239.0 / 6));
    // Colour runs from the floor to the top, not from the bottom row: -60 is 40 of the 50 dB
    // between -100 and -50, hence 0.8.
    const auto [r, g, b] = ui::LevelRGB(0.8);
    EXPECT_EQ(canvas.at(48 + 5, loudRow), (Rgb{r, g, b}));
    const Rgb half{static_cast<uint8_t>(r >> 1), static_cast<uint8_t>(g >> 1), static_cast<uint8_t>(b >> 1)};
    EXPECT_EQ(canvas.at(48 + 5, loudRow + 1), half);
    EXPECT_EQ(canvas.at(48 + 5, floorRow - 1), half);
}

TEST(SpectrumChart, OneGridLineForEveryTenDecibels) {
    // Rows 60 dB over their floor: from the first multiple of ten at or over floor - 10 up to the
    // loudest bin + 2.
    struct Case {
        double floor;
        // For -95 the lines run from -100 to -40, since the limit is -35 + 2 = -33, which makes 7.
        // For -91 they run from -100 to -30, the limit being -29, which makes 8.
        int lines;
    } cases[] = {{-95, 7}, {-91, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.floor);
        std::vector<double> bins = flatRow(128, c.floor);
        bins[64] = c.floor + 60;
        const Canvas canvas = drawSpectrum(bins, 146'000'000, 1'280'000, {}, 0, c.floor);
        int lines = 0;
        for (int y = 8; y <= 247; ++y) {
            // Both columns lie over bins at the floor, away from the loud one, so no fill hides a
            // line there. Neither floor is a multiple of ten, which keeps the flat trace off the
            // grid lines.
            lines += canvas.at(52, y) == chart::kGrid && canvas.at(56, y) == chart::kGrid;
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(SpectrumChart, ANonFiniteFloorFallsBackToTheMedian) {
    // The median of a flat row is its own level, so giving -80 as the floor must produce the same
    // pixels.
    const auto bins = flatRow(32, -80);
    EXPECT_EQ(drawSpectrum(bins, 146'000'000, 320'000, {}, 0, kNaN).rgba,
              drawSpectrum(bins, 146'000'000, 320'000, {}, 0, -80).rgba);
}

TEST(SpectrumChart, TextTakesSixColumnsACharacter) {
    Canvas known(40, 10, chart::kBackground);
    drawText(known, 0, 0, "-1", chart::kMarker);
    // The minus inks columns 0 to 4 and column 5 is the gap. The next cell starts at 6, and the
    // stem of the 1 is its third column, 8.
    EXPECT_EQ(inked(known, 3, chart::kMarker), (std::vector<int>{0, 1, 2, 3, 4, 8}));
    // A character the font lacks draws nothing but keeps its room.
    Canvas unknown(40, 10, chart::kBackground);
    drawText(unknown, 0, 0, "?1", chart::kMarker);
    EXPECT_EQ(inked(unknown, 3, chart::kMarker), (std::vector<int>{8}));
    // Off the canvas nothing is drawn and nothing breaks.
    Canvas edge(4, 4, chart::kBackground);
    drawText(edge, -3, -3, "88", chart::kMarker);
    // Drawn from -3, the glyph's pixel (3, 3) falls on (0, 0), so the part of the text that is on
    // the canvas still appears.
    EXPECT_EQ(edge.at(0, 0), chart::kMarker);
}

} // namespace
} // namespace corvane::tools::cli
