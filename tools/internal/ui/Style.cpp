/*
 * Decides how output may look and then draws with that decision. Resolve turns the options and
 * environment into a Style, settling colour before the profile because the profile is 0 without
 * it. The Style methods use those fields to produce coloured text, boxes, bars and level glyphs.
 * Colour passes through ink to renderSpan, and ink returns plain text when colour is off. Shapes
 * come from one of two glyph or border sets, picked by the unicode flag, and padding is measured
 * with Visible and not in bytes.
 */
#include "internal/ui/Style.hpp"

#include "internal/ui/Sgr.hpp"
#include "internal/ui/Width.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace corvane::tools::ui {

namespace {

// The stops sit at fractions 0, 0.25, 0.5, 0.75 and 1. kLevelNames holds the basic colour for the
// same five positions, so both tables must keep the same length and order.
constexpr std::array<std::array<int, 3>, 5> kLevelStops{{
    {88, 176, 160},
    {104, 160, 96},
    {168, 136, 64},
    {216, 128, 80},
    {192, 96, 80},
}};
constexpr std::array<int, 5> kLevelNames{6, 2, 3, 9, 1};

struct Border {
    std::string top, bottom, left, right, topLeft, topRight, bottomLeft, bottomRight;
};

const Border& asciiBorder() {
    static const Border b{"-", "-", "|", "|", "+", "+", "+", "+"};
    return b;
}

const Border& roundedBorder() {
    static const Border b{"─", "─", "│", "│", "╭", "╮", "╰", "╯"};
    return b;
}

double clamp01(double f) {
    // NaN would pass through clamp unchanged, and converting it to int later is undefined.
    if (std::isnan(f)) {
        return 0;
    }
    return std::clamp(f, 0.0, 1.0);
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) {
        ++a;
    }
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) {
        --b;
    }
    return std::string(s.substr(a, b - a));
}

// Renders every non-empty line by itself so that no escape spans a line break.
std::string ink(const Style& st, std::string_view text, const SgrSpec& spec, int depth) {
    if (!st.color || text.empty()) {
        return std::string(text);
    }
    if (text.find('\n') == std::string_view::npos) {
        return renderSpan(text, spec, depth);
    }
    std::string out;
    size_t start = 0;
    // Line breaks are copied outside the escapes and empty lines get none, so "a\n\nb" keeps both
    // breaks and a final newline survives.
    while (true) {
        const size_t nl = text.find('\n', start);
        const std::string_view line =
            text.substr(start, nl == std::string_view::npos ? text.size() - start : nl - start);
        if (!line.empty()) {
            out += renderSpan(line, spec, depth);
        }
        if (nl == std::string_view::npos) {
            break;
        }
        out += '\n';
        start = nl + 1;
    }
    return out;
}

// The first rule that applies decides, so the order is the precedence. Machine output on stdout
// stays plain even with "always", and the terminal check comes last.
bool resolveColor(const Options& o) {
    if (!o.Stderr && o.Machine) {
        return false;
    }
    if (o.Color == "never") {
        return false;
    }
    if (o.Color == "always") {
        return true;
    }
    if (auto v = o.lookup("NO_COLOR"); v && !v->empty()) {
        return false;
    }
    // This returns before TERM and the terminal check, so it can colour output that goes to a
    // pipe.
    if (auto v = o.lookup("CLICOLOR_FORCE"); v && !v->empty() && *v != "0") {
        return true;
    }
    if (auto v = o.lookup("CLICOLOR"); v && *v == "0") {
        return false;
    }
    const auto term = o.lookup("TERM");
    if (!term || term->empty() || *term == "dumb") {
        return false;
    }
    return o.Stderr ? o.StderrTTY : o.StdoutTTY;
}

Profile resolveProfile(const Options& o, bool color) {
    if (!color) {
        return 0;
    }
    // COLORTERM is read before TERM, so a "256color" terminal that also announces truecolor gets 3
    // and not 2.
    if (auto ct = o.lookup("COLORTERM")) {
        const std::string u = upper(*ct);
        if (u == "TRUECOLOR" || u == "24BIT") {
            return 3;
        }
    }
    const std::string term = o.lookup("TERM").value_or("");
    if (term.find("direct") != std::string::npos) {
        return 3;
    }
    if (term.find("256color") != std::string::npos) {
        return 2;
    }
    return 1;
}

bool resolveUnicode(const Options& o) {
    if (o.ASCII) {
        return false;
    }
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (auto v = o.lookup(name); v && upper(*v).find("UTF-8") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Sources are tried in order: the option, COLUMNS, the stdout width, the stderr width, then 80.
// The clamp applies to whichever wins, so 300 becomes 160 and 20 becomes 40.
int resolveWidth(const Options& o) {
    int w = o.Width > 0 ? o.Width : 0;
    if (w == 0) {
        if (auto v = o.lookup("COLUMNS")) {
            const std::string t = trim(*v);
            char* end = nullptr;
            const long n = t.empty() ? 0 : std::strtol(t.c_str(), &end, 10);
            // The whole trimmed value must be a positive number, so "80x" is ignored. The cap on
            // the next line keeps a huge value from overflowing the conversion to int.
            if (!t.empty() && end != nullptr && *end == '\0' && n > 0) {
                w = static_cast<int>(std::min<long>(n, 100000));
            }
        }
    }
    if (w == 0) {
        w = o.StdoutWidth;
    }
    if (w <= 0) {
        w = o.StderrWidth;
    }
    if (w <= 0) {
        w = 80;
    }
    return std::clamp(w, 40, 160);
}

SgrSpec basic(int n) {
    return SgrSpec{false, false, SgrColor{n, std::nullopt}};
}

// An index past the end gives the last glyph, which Shade relies on at fraction 1.
std::string levelPick(const std::vector<std::string>& glyphs, size_t index) {
    return glyphs.empty() ? std::string() : glyphs[std::min(index, glyphs.size() - 1)];
}

// A zero or negative count gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

} // namespace

const Glyphs& asciiGlyphs() {
    // The values are matched to the members of Glyphs by position, so a new or moved member needs
    // the same change in both sets.
    static const Glyphs g{
        {" ", ".", ":", "-", "=", "+", "*", "#", "%"},
        "#",
        ".",
        "#",
        "#",
        "^",
        {" ", ".", ":", "+", "#"},
        {"_", "-", "\""},
        "-",
        "=",
        "+-",
        "\\-",
        "|",
        "-",
        "...",
    };
    return g;
}

const Glyphs& unicodeGlyphs() {
    static const Glyphs g{
        {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"},
        "█",
        "░",
        "▀",
        "▄",
        "▲",
        {" ", "░", "▒", "▓", "█"},
        {},
        "─",
        "━",
        "├─",
        "└─",
        "│",
        "-",
        "…",
    };
    return g;
}

std::optional<std::string> Options::lookup(const std::string& name) const {
    // When lookupEnv is set it replaces the real environment completely: a name it does not find
    // is not looked up with getenv.
    if (lookupEnv) {
        return lookupEnv(name);
    }
    if (const char* v = std::getenv(name.c_str())) {
        return std::string(v);
    }
    return std::nullopt;
}

Style Resolve(const Options& opts) {
    Style s;
    s.color = resolveColor(opts);
    s.profile = resolveProfile(opts, s.color);
    s.unicode = resolveUnicode(opts);
    s.width = resolveWidth(opts);
    s.height = opts.StdoutHeight;
    return s;
}

Style plainStyle() {
    return Style{};
}

// Bold, faint and the basic colours need no more than depth 1, so this and the named styles below
// look the same in every colour profile.
std::string Style::Label(std::string_view t) const {
    return ink(*this, t, SgrSpec{true, false, {}}, 1);
}
std::string Style::Muted(std::string_view t) const {
    return ink(*this, t, SgrSpec{false, true, {}}, 1);
}
std::string Style::Ok(std::string_view t) const {
    return ink(*this, t, basic(2), 1);
}
std::string Style::Warn(std::string_view t) const {
    return ink(*this, t, basic(3), 1);
}
std::string Style::Err(std::string_view t) const {
    return ink(*this, t, basic(1), 1);
}
std::string Style::Cmd(std::string_view t) const {
    return ink(*this, t, basic(6), 1);
}

std::tuple<uint8_t, uint8_t, uint8_t> LevelRGB(double fraction) {
    const double f = clamp01(fraction);
    const int i = static_cast<int>(4 * f);
    // Fraction 1 gives index 4, which has no following stop to blend with, so the last stop is
    // returned directly.
    if (i >= 4) {
        const auto& s = kLevelStops[4];
        return {static_cast<uint8_t>(s[0]), static_cast<uint8_t>(s[1]), static_cast<uint8_t>(s[2])};
    }
    // For 0.6, 4 * f is 2.4, so the colour lies 0.4 of the way from stop 2 to stop 3: 187, 133, 70
    // after rounding.
    const double t = 4 * f - i;
    std::array<uint8_t, 3> c{};
    for (int k = 0; k < 3; ++k) {
        const double a = kLevelStops[i][k], b = kLevelStops[i + 1][k];
        c[k] = static_cast<uint8_t>(std::trunc(a + t * (b - a) + 0.5));
    }
    return {c[0], c[1], c[2]};
}

std::string Style::Level(std::string_view text, double fraction) const {
    if (!color || text.empty()) {
        return std::string(text);
    }
    const double f = clamp01(fraction);
    // A profile outside 1 to 3 falls back to the basic colours.
    const int depth = (profile >= 1 && profile <= 3) ? profile : 1;
    SgrSpec spec;
    if (depth == 1) {
        // Rounds to the nearest of the five names: 0.6 gives 2.9, cut to index 2, which is colour
        // 3.
        spec.fg.basic = kLevelNames[std::min(4, static_cast<int>(std::trunc(4 * f + 0.5)))];
    } else {
        const auto [r, g, b] = LevelRGB(f);
        spec.fg.rgb = (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    }
    return ink(*this, text, spec, depth);
}

// Every row is padded to the widest line plus one space on each side, so a widest line of 5 needs
// 7 border pieces. Empty content still gives one blank row, and the result has no final newline.
std::string Style::Box(std::string_view content) const {
    const Border& b = unicode ? roundedBorder() : asciiBorder();
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        const size_t nl = content.find('\n', start);
        lines.push_back(
            content.substr(start, nl == std::string_view::npos ? content.size() - start : nl - start));
        if (nl == std::string_view::npos) {
            break;
        }
        start = nl + 1;
    }
    int w = 0;
    for (auto l : lines) {
        w = std::max(w, Visible(l));
    }
    std::string out = b.topLeft + repeat(b.top, w + 2) + b.topRight + "\n";
    for (auto l : lines) {
        out += b.left + " " + Pad(l, w) + " " + b.right + "\n";
    }
    out += b.bottomLeft + repeat(b.bottom, w + 2) + b.bottomRight;
    return out;
}

// Text that is already n wide or wider comes back unchanged; nothing is cut here.
std::string Style::Pad(std::string_view text, int n) const {
    const int v = Visible(text);
    std::string out(text);
    if (v < n) {
        out.append(static_cast<size_t>(n - v), ' ');
    }
    return out;
}

std::string Style::Truncate(std::string_view text, int n) const {
    if (n <= 0) {
        return {};
    }
    if (Visible(text) <= n) {
        return std::string(text);
    }
    const std::string& mark = glyphs().Ellipsis;
    const int markWidth = Visible(mark);
    // When even the mark does not fit, the text is cut to n without it. Otherwise the mark's width
    // is taken from n: with "..." and n = 10, 7 columns of text remain.
    if (n < markWidth) {
        return truncateVisible(text, n);
    }
    std::string kept = truncateVisible(text, n - markWidth);
    // The cut may have dropped the closing reset, so one is added before the mark. Without it the
    // style would run on into whatever is printed next.
    if (hasEscape(kept)) {
        kept += "\x1b[0m";
    }
    return kept + mark;
}

std::string Style::Bar(int w, double fraction) const {
    if (w <= 0) {
        return {};
    }
    const double f = clamp01(fraction);
    // Rounds to the nearest cell: width 10 at 0.25 gives 3 full and 7 empty cells, so the total
    // stays w.
    const int k = std::min(w, static_cast<int>(std::trunc(w * f + 0.5)));
    return repeat(glyphs().BarFull, k) + repeat(glyphs().BarEmpty, w - k);
}

std::string Style::Ramp(double fraction) const {
    const auto& r = glyphs().Ramp;
    const size_t n = r.size();
    // Rounding to the nearest step gives the first and last glyph only half a band each. With nine
    // glyphs, 0.5 gives 4.5 and so index 4.
    return levelPick(r, static_cast<size_t>(std::trunc(double(n - 1) * clamp01(fraction) + 0.5)));
}

std::string Style::Shade(double fraction) const {
    const auto& s = glyphs().Shade;
    // Cutting off instead of rounding gives equal bands: with five glyphs, 0.5 gives index 2.
    // Fraction 1 gives an index one past the end, which levelPick brings back to the last glyph.
    return levelPick(s, static_cast<size_t>(std::trunc(double(s.size()) * clamp01(fraction))));
}

std::string Style::Rule(int n) const {
    return repeat(glyphs().Rule, n);
}

const Glyphs& Style::glyphs() const {
    return unicode ? unicodeGlyphs() : asciiGlyphs();
}

} // namespace corvane::tools::ui
