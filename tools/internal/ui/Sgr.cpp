/*
 * Turns a text span and its style into terminal escape sequences. renderSpan joins the bold, faint
 * and colour codes into one sequence, and fgCodes chooses the colour form that fits the depth. At
 * depth 2 an RGB colour goes through nearestXterm256, which compares the best cube entry with the
 * greys.
 */
#include "internal/ui/Sgr.hpp"

#include <array>
#include <cstdlib>

namespace corvane::tools::ui {

namespace {

constexpr std::array<int, 6> kCubeLevels{0, 95, 135, 175, 215, 255};

int sq(int v) {
    return v * v;
}

int distance(int r, int g, int b, int r2, int g2, int b2) {
    return sq(r - r2) + sq(g - g2) + sq(b - b2);
}

// The nearest cube level of one channel.
int cubeIndex(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        // A tie keeps the lower level: 115 is 20 away from both 95 and 135 and gives index 1.
        if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) {
            best = i;
        }
    }
    return best;
}

// From depth 2 an RGB value wins over a basic colour. At depth 1 only the basic colour counts, and
// without one the result is empty.
std::string fgCodes(const SgrColor& c, int depth) {
    if (c.rgb && depth >= 2) {
        const int r = (*c.rgb >> 16) & 0xFF, g = (*c.rgb >> 8) & 0xFF, b = *c.rgb & 0xFF;
        if (depth == 3) {
            return "38;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b);
        }
        return "38;5;" + std::to_string(nearestXterm256(*c.rgb));
    }
    if (c.basic >= 0 && c.basic < 8) {
        return std::to_string(30 + c.basic);
    }
    if (c.basic >= 8 && c.basic < 16) {
        return std::to_string(90 + c.basic - 8);
    }
    return {};
}

} // namespace

int nearestXterm256(uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    const int ri = cubeIndex(r), gi = cubeIndex(g), bi = cubeIndex(b);
    // For 0x808080 the cube offers 135 per channel, entry 102 at squared distance 147. Grey step
    // 12 is exactly 128, so 244 wins.
    int best = 16 + 36 * ri + 6 * gi + bi;
    int bestDist = distance(r, g, b, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
    for (int i = 0; i < 24; ++i) {
        const int v = 8 + 10 * i;
        const int d = distance(r, g, b, v, v, v);
        if (d < bestDist) {
            bestDist = d;
            best = 232 + i;
        }
    }
    return best;
}

std::string renderSpan(std::string_view text, const SgrSpec& spec, int depth) {
    if (depth <= 0) {
        return std::string(text);
    }
    std::string codes;
    auto add = [&codes](const std::string& c) {
        if (c.empty()) {
            return;
        }
        if (!codes.empty()) {
            codes += ';';
        }
        codes += c;
    };
    if (spec.bold) {
        add("1");
    }
    if (spec.faint) {
        add("2");
    }
    add(fgCodes(spec.fg, depth));
    // Without codes the text goes out bare, with no reset either.
    if (codes.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + codes.size() + 8);
    out += "\x1b[";
    out += codes;
    out += 'm';
    out += text;
    out += "\x1b[0m";
    return out;
}

} // namespace corvane::tools::ui
