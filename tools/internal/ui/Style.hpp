#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace corvane::tools::ui {

// Colour depth: 0 none, 1 the 16 basic colours, 2 the 256-colour palette, 3 true colour.
using Profile = int;

// The glyph set: ASCII or Unicode.
struct Glyphs {
    std::vector<std::string> Ramp; // nine-step level ramp
    std::string BarFull;
    std::string BarEmpty;
    std::string BlockTop;
    std::string BlockBottom;
    std::string Marker;
    std::vector<std::string> Shade; // five-step density
    std::vector<std::string> Trace; // line-trace cells (empty in the Unicode set)
    std::string Rule;
    std::string RuleHeavy;
    std::string TreeBranch;
    std::string TreeLast;
    std::string TreeTrunk;
    std::string Absent;
    std::string Ellipsis;
};

const Glyphs& asciiGlyphs();
const Glyphs& unicodeGlyphs();

// An environment lookup: the value, or none when the variable is absent.
using LookupEnv = std::function<std::optional<std::string>(const std::string&)>;

// What Resolve decides from.
struct Options {
    bool Stderr = false;
    std::string Color; // "never", "always", anything else automatic
    bool ASCII = false;
    int Width = 0;
    bool Machine = false;
    bool StdoutTTY = false;
    bool StderrTTY = false;
    int StdoutWidth = 0;
    int StderrWidth = 0;
    int StdoutHeight = 0;
    LookupEnv lookupEnv; // absent: the process environment

    std::optional<std::string> lookup(const std::string& name) const;
};

// How one stream is styled: decided once, then only read. No method changes it.
struct Style {
    bool color = false;
    Profile profile = 0;
    bool unicode = false;
    int width = 80; // 40..160
    int height = 0; // rows of standard output, 0 when unknown

    // The named inks; the text comes back unchanged when colour is off.
    std::string Label(std::string_view text) const;
    std::string Muted(std::string_view text) const;
    std::string Ok(std::string_view text) const;
    std::string Warn(std::string_view text) const;
    std::string Err(std::string_view text) const;
    std::string Cmd(std::string_view text) const;
    // The text coloured by the level ramp at fraction 0..1.
    std::string Level(std::string_view text, double fraction) const;
    // The content inside a border, one column of padding left and right, uncoloured.
    std::string Box(std::string_view content) const;
    // Spaces appended up to n visible columns.
    std::string Pad(std::string_view text, int n) const;
    // Cut to n visible columns with the ellipsis; a colour cut in the middle is reset first.
    std::string Truncate(std::string_view text, int n) const;
    std::string Bar(int width, double fraction) const;
    std::string Ramp(double fraction) const;
    std::string Shade(double fraction) const;
    std::string Rule(int n) const;
    const Glyphs& glyphs() const;

    bool operator==(const Style&) const = default;
};

// The style of stdout, or of stderr when opts.Stderr.
Style Resolve(const Options& opts);

// The colour of the level ramp at a fraction.
std::tuple<uint8_t, uint8_t, uint8_t> LevelRGB(double fraction);

// A style with nothing on: no colour, ASCII, width 80.
Style plainStyle();

} // namespace corvane::tools::ui
