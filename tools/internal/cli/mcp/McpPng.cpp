/*
 * Draws one spectrum row as a picture and packs it into PNG bytes held in memory. drawSpectrum
 * paints a Canvas layer by layer, so later ink covers earlier ink, and Scale turns levels into
 * rows. encodePNG then tries to reduce the canvas to a palette, falls back to RGB when it has too
 * many colours, and hands row pointers to writePNG. What libpng produces comes back through one
 * PngSink: bytes by appending, a failure by a jump into writePNG's frame.
 */
#include "internal/cli/mcp/McpPng.hpp"

#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/ui/Style.hpp"
#include "pkg/units/Frequency.hpp"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <limits>
#include <optional>
#include <map>

namespace corvane::tools::cli {

namespace {

using Glyph = std::array<const char*, 7>;

// What frequency texts, level numbers and the unit label need, and nothing more.
const std::map<char, Glyph>& pngFont() {
    // Built on the first call and shared afterwards. drawText reads seven rows of five cells
    // without looking at string lengths, so a new glyph needs seven strings of at least five
    // characters.
    static const std::map<char, Glyph> font{
        {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
        {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
        {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
        {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
        {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
        {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
        {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
        {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
        {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
        {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
        {'.', {".....", ".....", ".....", ".....", ".....", "##...", "##..."}},
        {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
        {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
        {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
        {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}},
        {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
        {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
        {'d', {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"}},
        {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
        {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
        {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    };
    return font;
}

Rgb levelColour(double fraction) {
    const auto [r, g, b] = ui::LevelRGB(fraction);
    return {r, g, b};
}

// Shifting each channel right by one halves it, so 230 becomes 115. A halved colour is usually a
// new one and takes its own place among the 256 a palette can hold.
Rgb halved(Rgb c) {
    return {static_cast<uint8_t>(c.r >> 1), static_cast<uint8_t>(c.g >> 1), static_cast<uint8_t>(c.b >> 1)};
}

// A label centred on a column, kept inside the plot: from column 48 to the right edge.
int labelX(int column, size_t chars, int width) {
    const int len = static_cast<int>(chars);
    int x = std::max(column - 3 * len, chart::kMargin);
    // The right edge is applied last, so it wins over the margin. At width 1048 a ten-character
    // label on column 1047 would span 1017 to 1077 and is moved to start at 988.
    if (x + 6 * len > width) {
        x = width - 6 * len;
    }
    return x;
}

// The level scale of one chart: bottom and top in dB, and the rows they map to.
struct Scale {
    // top must stay above bottom because offset divides by their difference. With a finite floor,
    // drawSpectrum sets them at least 60 dB apart.
    double bottom = 0;
    double top = 0;

    // 0 at the top of the plot, 239 at its bottom.
    int offset(double v) const {
        // A level that is not finite counts as the bottom. With bottom -110 and top -50, a level
        // of -80 gives f = 0.5, then 119.5, which rounds to offset 120.
        const double level = std::isfinite(v) ? v : bottom;
        const double f = std::clamp((level - bottom) / (top - bottom), 0.0, 1.0);
        return static_cast<int>(std::round((1 - f) * 239));
    }
    // The plot starts eight rows down the canvas, so its rows run from 8 to 247.
    int row(double v) const { return 8 + offset(v); }
};

// libpng gets the address of one sink as both its write pointer and its error pointer, so the sink
// must outlive the write struct. The jump buffer is valid only while the writePNG call that filled
// it is still running.
struct PngSink {
    std::string bytes;
    std::string failure;
    std::jmp_buf jump;
};

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->bytes.append(reinterpret_cast<const char*>(data), length);
}

// The bytes are already in memory, so there is nothing to flush. A null flush function would make
// libpng use its default one, which treats the sink as a FILE.
void pngFlush(png_structp) {}

// libpng requires that its error function does not return. The message is copied into the sink
// first, since it may sit in a buffer that the jump abandons.
[[noreturn]] void pngFail(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    sink->failure = message != nullptr ? message : "the PNG encoder failed";
    std::longjmp(sink->jump, 1);
}

// Warnings are dropped here; libpng's default handler would print them to stderr.
void pngWarn(png_structp, png_const_charp) {}

// The canvas as palette indices when it holds at most 256 colours, as a chart does: a quarter of
// the bytes to filter and pack, and the same image once decoded.
struct Indexed {
    // Colours in the order they first appear; pixels holds one index into this list per canvas
    // pixel, row by row.
    std::vector<png_color> palette;
    std::vector<uint8_t> pixels;
};

std::optional<Indexed> indexed(const Canvas& canvas) {
    Indexed out;
    out.pixels.resize(canvas.rgba.size() / 4);
    // Open addressing over 1024 slots; a slot holds colour + 1, so 0 is empty.
    std::array<uint32_t, 1024> keys{};
    std::array<uint8_t, 1024> slots{};
    // Stored keys start at 1, so 0 matches no pixel and the first one always goes through the
    // table.
    uint32_t last = 0;
    uint8_t lastIndex = 0;
    const uint8_t* px = canvas.rgba.data();
    for (size_t i = 0; i < out.pixels.size(); ++i, px += 4) {
        const uint32_t colour = (uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2]) + 1;
        if (colour != last) {
            // The product wraps at 32 bits and the shift keeps its top ten, which gives a slot
            // from 0 to 1023.
            size_t h = (colour * 2654435761u) >> 22;
            // Linear probing, with the mask wrapping slot 1023 to 0. At most 256 of the 1024 slots
            // are ever filled, so the search always reaches the colour or an empty slot.
            while (keys[h] != 0 && keys[h] != colour) {
                h = (h + 1) & (keys.size() - 1);
            }
            if (keys[h] == 0) {
                // Checked only for a colour not seen before, so a full palette still serves its
                // own 256 colours. The 257th has no 8-bit index, and the caller then writes RGB.
                if (out.palette.size() == 256) {
                    return std::nullopt;
                }
                keys[h] = colour;
                slots[h] = static_cast<uint8_t>(out.palette.size());
                out.palette.push_back(png_color{px[0], px[1], px[2]});
            }
            last = colour;
            lastIndex = slots[h];
        }
        out.pixels[i] = lastIndex;
    }
    return out;
}

// libpng reports a failure by jumping back here; nothing of ours lives in this frame across it.
bool writePNG(png_structp png, png_infop info, const Canvas& canvas, const Indexed* palette, png_bytepp rows,
              PngSink& sink) {
    // The first pass returns 0 and goes on; pngFail's jump arrives here a second time with 1. It
    // has to come before the libpng calls below, because any of them may fail and use the buffer.
    if (setjmp(sink.jump) != 0) {
        return false;
    }
    png_set_write_fn(png, &sink, pngWrite, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width), static_cast<png_uint_32>(canvas.height),
                 8, palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) {
        png_set_PLTE(png, info, palette->palette.data(), static_cast<int>(palette->palette.size()));
    }
    // A chart is long runs of a few colours: the left-neighbour filter turns them into zeros and
    // run-length coding packs those at a fraction of the default search's cost.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_strategy(png, Z_RLE);
    // This writes the header, so the size, palette, filter and strategy have to be set before it.
    png_write_info(png, info);
    if (palette == nullptr) {
        // Every pixel is opaque, so the alpha bytes are left out of the file. libpng takes this
        // only after the header.
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

// The cast makes the whole product size_t rather than int. A canvas of 1048 by 276 takes 1,156,992
// bytes.
Canvas::Canvas(int w, int h, Rgb fill) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4) {
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = fill.r;
        rgba[i + 1] = fill.g;
        rgba[i + 2] = fill.b;
        rgba[i + 3] = 255;
    }
}

// The drawing code leans on this clipping: markers, labels and ticks near an edge are drawn
// without bounds checks of their own.
void Canvas::set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return;
    }
    uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = 255;
}

// The caller must pass a point inside the canvas; unlike set, this does not test it.
Rgb Canvas::at(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
}

void drawText(Canvas& canvas, int x, int y, std::string_view text, Rgb colour) {
    const auto& font = pngFont();
    for (size_t i = 0; i < text.size(); ++i) {
        auto it = font.find(text[i]);
        if (it == font.end()) {
            continue;
        }
        // Five columns of glyph and one of gap. The position comes from the index in the text,
        // which is why a skipped character still leaves its space.
        const int left = x + static_cast<int>(i) * 6;
        for (int row = 0; row < 7; ++row) {
            for (int cell = 0; cell < 5; ++cell) {
                if (it->second[row][cell] == '#') {
                    canvas.set(left + cell, y + row, colour);
                }
            }
        }
    }
}

Canvas drawSpectrum(const std::vector<double>& bins, uint64_t centerHz, uint64_t spanHz,
                    const std::vector<Peak>& peaks, uint64_t markHz, double floorDb) {
    const int n = static_cast<int>(bins.size());
    const int width = std::max(n, 1) + chart::kMargin;
    Canvas canvas(width, chart::kHeight, chart::kBackground);
    if (n == 0) {
        return canvas;
    }
    const double floor = std::isfinite(floorDb) ? floorDb : floorOf(bins);
    // If no bin is finite this stays at minus infinity, and the top below falls back to floor +
    // 50.
    double loudest = -std::numeric_limits<double>::infinity();
    for (double v : bins) {
        if (std::isfinite(v)) {
            loudest = std::max(loudest, v);
        }
    }
    Scale scale;
    // With a floor of -100 and a loudest bin of -60 the scale is -110 to -50; a loudest bin of -20
    // raises the top to -18.
    scale.top = std::max(floor + 50, loudest + 2);
    scale.bottom = floor - 10;

    // Lines sit on multiples of ten: a bottom of -113 starts them at -110.
    for (double g = std::ceil(scale.bottom / 10) * 10; g <= scale.top; g += 10) {
        const int y = scale.row(g);
        for (int x = chart::kMargin; x < width; x += 4) {
            canvas.set(x, y, chart::kGrid);
        }
        drawText(canvas, 2, y - 3, std::to_string(static_cast<long long>(std::round(g))), chart::kLabel);
    }

    const int floorRow = scale.row(floor);
    for (int x = chart::kMargin; x < width; x += 2) {
        canvas.set(x, floorRow, chart::kFloor);
    }

    for (int i = 0; i < n; ++i) {
        const double v = bins[i];
        const Rgb c = levelColour(rampFrac(v, floor, scale.top));
        const int x = chart::kMargin + i;
        const int y = scale.row(v);
        canvas.set(x, y, c);
        // Above the floor, a half-bright column joins the bin's dot to the floor line. On the -110
        // to -50 scale with a floor of -100, a bin at -80 has its dot on row 128 and fill on 129
        // to 206, just above the line on 207.
        if (y < floorRow) {
            for (int fill = y + 1; fill < floorRow; ++fill) {
                canvas.set(x, fill, halved(c));
            }
        } else if (y < 247) {
            // At or below the floor a bin gets one dim pixel under its dot, unless the dot is
            // already on the last plot row, 247.
            canvas.set(x, y + 1, halved(c));
        }
    }

    // Worked out in doubles because the left edge can be negative: a centre of 500 kHz with a 2.4
    // MHz span starts at -700 kHz.
    const double left = static_cast<double>(centerHz) - static_cast<double>(spanHz) / 2;
    const double binWidth = static_cast<double>(spanHz) / n;
    for (const Peak& peak : peaks) {
        const double at = std::trunc((static_cast<double>(peak.CenterHz) - left) / binWidth);
        // Written as a negation so that NaN, which a zero span can give, is skipped too. A peak
        // exactly on the right edge gives n and is also left out.
        if (!(at >= 0) || at >= n) {
            continue;
        }
        const int x = chart::kMargin + static_cast<int>(at);
        // This is the offset, not the row, so it lies eight rows above the bin's dot. The triangle
        // fills p + 2 to p + 4, five, three and one pixels wide, with its tip four rows over the
        // dot.
        const int p = scale.offset(peak.Db);
        for (int half = 2, row = p + 2; half >= 0; --half, ++row) {
            for (int dx = -half; dx <= half; ++dx) {
                canvas.set(x + dx, row, chart::kMarker);
            }
        }
        const std::string label = units::FormatFrequency(peak.CenterHz);
        // The label goes above the triangle, or below the dot when fewer than eight rows are left
        // at the top.
        drawText(canvas, labelX(x, label.size(), width), p - 8 < 0 ? p + 10 : p - 8, label, chart::kMarker);
    }

    for (int x = chart::kMargin; x < width; ++x) {
        canvas.set(x, 250, chart::kGrid);
    }
    for (int k = 0; k <= 4; ++k) {
        // Ticks at the first bin, the quarters and the last bin: for 1000 bins, 0, 249, 499, 749
        // and 999.
        const int idx = (n - 1) * k / 4;
        const int x = chart::kMargin + idx;
        for (int row = 250; row <= 253; ++row) {
            canvas.set(x, row, chart::kFloor);
        }
        // Clamped before the cast, as converting a negative double to an unsigned integer is
        // undefined.
        const double hz = std::max(0.0, std::round(left + idx * binWidth));
        const std::string label = units::FormatFrequency(static_cast<uint64_t>(hz));
        drawText(canvas, labelX(x, label.size(), width), 258, label, chart::kLabel);
    }

    const double mark = static_cast<double>(markHz);
    if (markHz != 0 && mark >= left && mark <= left + static_cast<double>(spanHz)) {
        const int x = chart::kMargin + static_cast<int>(std::trunc((mark - left) / binWidth));
        for (int m = 0; m <= 3; ++m) {
            for (int dx = -m; dx <= m; ++dx) {
                // set clips only at the canvas edge, so this keeps the mark out of the label
                // margin.
                if (x + dx >= chart::kMargin) {
                    canvas.set(x + dx, 251 + m, chart::kMarker);
                }
            }
        }
    }

    drawText(canvas, 2, 240, "dBFS", chart::kFloor);
    return canvas;
}

Result<std::string> encodePNG(const Canvas& canvas) {
    PngSink sink;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, pngFail, pngWarn);
    if (png == nullptr) {
        return Error::text("the PNG encoder could not start");
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return Error::text("the PNG encoder could not start");
    }
    // Must outlive the writePNG call, because the row pointers below point into its pixels when
    // there is a palette.
    const std::optional<Indexed> palette = indexed(canvas);
    const size_t width = static_cast<size_t>(canvas.width);
    std::vector<png_bytep> rows(static_cast<size_t>(canvas.height));
    for (size_t y = 0; y < rows.size(); ++y) {
        // libpng takes the rows as writable but only reads them.
        rows[y] = palette ? const_cast<png_bytep>(&palette->pixels[y * width])
                          : const_cast<png_bytep>(&canvas.rgba[y * width * 4]);
    }
    const bool written = writePNG(png, info, canvas, palette ? &*palette : nullptr, rows.data(), sink);
    // Reached after success and after a jump alike, so both structs are freed on either path; the
    // failure text is in the sink and survives this.
    png_destroy_write_struct(&png, &info);
    if (!written) {
        return Error::text("encoding the chart: " + sink.failure);
    }
    return std::move(sink.bytes);
}

Result<std::string> renderSpectrumPNG(const std::vector<double>& bins, uint64_t centerHz, uint64_t spanHz,
                                      const std::vector<Peak>& peaks, uint64_t markHz, double floorDb) {
    return encodePNG(drawSpectrum(bins, centerHz, spanHz, peaks, markHz, floorDb));
}

} // namespace corvane::tools::cli
