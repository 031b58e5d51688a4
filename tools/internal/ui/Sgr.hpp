#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::tools::ui {

// A colour for one span: one of the 16 basic colours, or an RGB colour mapped to the depth.
struct SgrColor {
    int basic = -1;              // 0-7 normal, 8-15 bright; -1 none
    std::optional<uint32_t> rgb; // 0xRRGGBB
};

struct SgrSpec {
    bool bold = false;
    bool faint = false;
    SgrColor fg;
};

// Renders one span with select-graphic-rendition escapes at the given depth (0 none, 1 the 16
// colours, 2 the 256-colour palette, 3 true colour), closed by a reset. Depth 0 returns the text.
std::string renderSpan(std::string_view text, const SgrSpec& spec, int depth);

// The xterm-256 entry nearest to the colour, over the 6x6x6 cube and the 24 greys.
int nearestXterm256(uint32_t rgb);

} // namespace corvane::tools::ui
