/*
 * Checks the exact strings, widths and settings that the styling and column-measuring functions
 * return. The Resolve tests feed a map in place of the process environment, so the machine's own
 * variables do not affect them. The Style tests set the fields directly and so exercise rendering
 * apart from the choice of settings. Each test builds its own values and none depends on another
 * having run.
 */
#include "internal/ui/Sgr.hpp"
#include "internal/ui/Style.hpp"
#include "internal/ui/Width.hpp"

#include <gtest/gtest.h>

#include <map>

namespace corvane::tools::ui {
namespace {

Options withEnv(std::map<std::string, std::string> env) {
    Options o;
    // The map is captured by value because the lookup outlives this function. An absent name gives
    // nullopt and an empty variable gives an empty string, a difference the NO_COLOR cases rely
    // on.
    o.lookupEnv = [env](const std::string& k) -> std::optional<std::string> {
        auto it = env.find(k);
        if (it == env.end()) {
            return std::nullopt;
        }
        return it->second;
    };
    return o;
}

TEST(Resolve, ColourRules) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string flag;
        bool machine, stderrSide, tty, want;
    };
    // Several rows set two rules against each other to fix which one wins: CLICOLOR_FORCE=1
    // colours even with TERM=dumb and no terminal, while "always" yields to machine output on
    // stdout but not on stderr.
    const std::vector<Case> cases = {
        {"always but machine stdout", {{"TERM", "xterm"}}, "always", true, false, true, false},
        {"always on stderr despite machine", {{"TERM", "xterm"}}, "always", true, true, false, true},
        {"never", {{"TERM", "xterm"}}, "never", false, false, true, false},
        {"empty NO_COLOR does not switch off",
         {{"TERM", "xterm"}, {"NO_COLOR", ""}},
         "auto",
         false,
         false,
         true,
         true},
        {"NO_COLOR", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, "auto", false, false, true, false},
        {"CLICOLOR_FORCE=0 does not force",
         {{"TERM", "xterm"}, {"CLICOLOR_FORCE", "0"}},
         "",
         false,
         false,
         false,
         false},
        {"CLICOLOR=1 off a terminal", {{"TERM", "xterm"}, {"CLICOLOR", "1"}}, "", false, false, false, false},
        {"CLICOLOR=0", {{"TERM", "xterm"}, {"CLICOLOR", "0"}}, "", false, false, true, false},
        {"force beats dumb", {{"TERM", "dumb"}, {"CLICOLOR_FORCE", "1"}}, "", false, false, false, true},
        {"dumb", {{"TERM", "dumb"}}, "", false, false, true, false},
        {"no TERM", {}, "", false, false, true, false},
        {"terminal", {{"TERM", "xterm"}}, "", false, false, true, true},
    };
    for (const auto& c : cases) {
        Options o = withEnv(c.env);
        o.Color = c.flag;
        o.Machine = c.machine;
        o.Stderr = c.stderrSide;
        // Both streams get the same answer, so a row differs by side only through stderrSide and
        // machine.
        o.StdoutTTY = o.StderrTTY = c.tty;
        EXPECT_EQ(Resolve(o).color, c.want) << c.what;
    }
}

TEST(Resolve, ProfileUnicodeWidth) {
    // Forcing colour on lets the profile be tested without a terminal.
    auto prof = [](std::map<std::string, std::string> env) {
        Options o = withEnv(env);
        o.Color = "always";
        return Resolve(o).profile;
    };
    EXPECT_EQ(prof({{"TERM", "xterm"}, {"COLORTERM", "TrueColor"}}), 3);
    EXPECT_EQ(prof({{"TERM", "xterm-direct"}}), 3);
    EXPECT_EQ(prof({{"TERM", "xterm-256color"}}), 2);
    EXPECT_EQ(prof({{"TERM", "xterm"}}), 1);

    // A UTF-8 LANG is enough even beside LC_ALL=C, but the spelling "utf8" without the hyphen is
    // not accepted.
    EXPECT_TRUE(Resolve(withEnv({{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}})).unicode);
    EXPECT_FALSE(Resolve(withEnv({{"LANG", "en_US.utf8"}})).unicode);
    Options ascii = withEnv({{"LANG", "C.UTF-8"}});
    ascii.ASCII = true;
    EXPECT_FALSE(Resolve(ascii).unicode);

    // Widths are clamped to 40..160: 20 becomes 40 and 500 becomes 160.
    EXPECT_EQ(Resolve(withEnv({{"COLUMNS", "20"}})).width, 40);
    EXPECT_EQ(Resolve(withEnv({{"COLUMNS", "500"}})).width, 160);
    EXPECT_EQ(Resolve(withEnv({{"COLUMNS", " 100 "}})).width, 100);
    EXPECT_EQ(Resolve(withEnv({})).width, 80);
    // A COLUMNS value that is no number is passed over, and the width known for stderr is used
    // although stdout is being styled.
    Options term = withEnv({{"COLUMNS", "x"}});
    term.StderrWidth = 120;
    EXPECT_EQ(Resolve(term).width, 120);
}

TEST(Width, Visible) {
    EXPECT_EQ(Visible("\x1b[1mabc\x1b[0m"), 3);
    EXPECT_EQ(Visible("漢字"), 4);
    EXPECT_EQ(Visible("e\xcc\x81"), 1); // e + combining acute
    EXPECT_EQ(Visible("\xff"), 1);      // an invalid byte is one replacement character
    EXPECT_EQ(Visible("a\tb"), 2);
    EXPECT_EQ(Visible("\x1b]0;title\x07x"), 1);
    EXPECT_EQ(Visible("\xe2\x80\x8b"), 0); // zero width space (Cf)
}

TEST(Width, Segments) {
    auto segs = segments("a\x1b[31mb\x1b");
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_EQ(segs[0].text, "a");
    EXPECT_EQ(segs[1].text, "\x1b[31m");
    EXPECT_TRUE(segs[3].escape);
    EXPECT_EQ(escapeEnd("\x1b[12", 0), 4u);
    EXPECT_EQ(escapeEnd("\x1b"
                        "Pab\x1b\\c",
                        0),
              6u);
    // The literal is split because "7" is a hex digit and would otherwise be read as part of the
    // \x escape.
    EXPECT_EQ(escapeEnd("\x1b"
                        "7x",
                        0),
              2u);
}

TEST(Style, Truncate) {
    Style u;
    u.unicode = true;
    Style a;
    // The ellipsis counts towards the limit: one column in Unicode leaves 4 letters of 5, three in
    // ASCII leave 2. A limit of 2 has no room for "..." and gives a bare cut.
    EXPECT_EQ(u.Truncate("abcdefgh", 5), "abcd…");
    EXPECT_EQ(a.Truncate("abcdefgh", 5), "ab...");
    EXPECT_EQ(a.Truncate("abcdefgh", 2), "ab");
    EXPECT_EQ(a.Truncate("abc", 3), "abc");
    EXPECT_EQ(a.Truncate("abc", 0), "");
    EXPECT_EQ(u.Truncate("\x1b[31mabcdefgh\x1b[0m", 5), "\x1b[31mabcd\x1b[0m…");
    // Three columns remain beside the ellipsis and a second wide character would need four, so the
    // result is 3 columns wide, not 4.
    EXPECT_EQ(u.Truncate("漢字漢字", 4), "漢…");
}

TEST(Style, BarRampShadeRule) {
    Style a;
    // A quarter of 10 cells is 2.5, which rounds up to 3; a fraction above 1 fills the bar and no
    // more.
    EXPECT_EQ(a.Bar(10, 0.25), "###.......");
    EXPECT_EQ(a.Bar(10, 2), "##########");
    EXPECT_EQ(a.Bar(0, 1), "");
    EXPECT_EQ(a.Ramp(1), "%");
    EXPECT_EQ(a.Ramp(0), " ");
    EXPECT_EQ(a.Shade(0.99), "#");
    EXPECT_EQ(a.Shade(0.2), ".");
    EXPECT_EQ(a.Rule(3), "---");
}

TEST(Style, Inks) {
    Style on;
    on.color = true;
    on.profile = 1;
    Style off;
    EXPECT_EQ(off.Label("x"), "x");
    EXPECT_EQ(on.Label("x"), "\x1b[1mx\x1b[0m");
    EXPECT_EQ(on.Muted("x"), "\x1b[2mx\x1b[0m");
    EXPECT_EQ(on.Err("x"), "\x1b[31mx\x1b[0m");
    EXPECT_EQ(on.Cmd("x"), "\x1b[36mx\x1b[0m");
    EXPECT_EQ(on.Label(""), "");
    // Each line is inked separately and the empty one gets no codes, so no colour runs across a
    // line break.
    EXPECT_EQ(on.Label("a\n\nb"), "\x1b[1ma\x1b[0m\n\n\x1b[1mb\x1b[0m");
}

TEST(Style, Level) {
    Style off;
    EXPECT_EQ(off.Level("x", 0.6), "x");
    Style on;
    on.color = true;
    on.profile = 1;
    EXPECT_EQ(on.Level("x", 0.6), "\x1b[33mx\x1b[0m");
    EXPECT_EQ(on.Level("x", 0.9), "\x1b[31mx\x1b[0m");
    EXPECT_EQ(on.Level("x", 0.7), "\x1b[91mx\x1b[0m");
    on.profile = 3;
    EXPECT_EQ(on.Level("x", 0.5), "\x1b[38;2;168;136;64mx\x1b[0m");
    on.profile = 2;
    // 0xA88840 is the same colour as 168, 136, 64 in the true-colour case above.
    EXPECT_EQ(on.Level("x", 0.5), "\x1b[38;5;" + std::to_string(nearestXterm256(0xA88840)) + "mx\x1b[0m");
    EXPECT_EQ(LevelRGB(0.5), std::make_tuple(uint8_t(168), uint8_t(136), uint8_t(64)));
    EXPECT_EQ(LevelRGB(0.125), std::make_tuple(uint8_t(96), uint8_t(168), uint8_t(128)));
    EXPECT_EQ(LevelRGB(1), std::make_tuple(uint8_t(192), uint8_t(96), uint8_t(80)));
    // Pure red is the cube entry 16 + 36 * 5 = 196; 0x80 is 128 = 8 + 10 * 12, the grey entry 232
    // + 12 = 244.
    EXPECT_EQ(nearestXterm256(0xFF0000), 196);
    EXPECT_EQ(nearestXterm256(0x808080), 244);
}

TEST(Style, Box) {
    Style a;
    // The border spans the widest line plus the two padding columns, and shorter lines are filled
    // up to it.
    EXPECT_EQ(a.Box("ab\nc"), "+----+\n| ab |\n| c  |\n+----+");
    Style u;
    u.unicode = true;
    EXPECT_EQ(u.Box("x"), "╭───╮\n│ x │\n╰───╯");
}

} // namespace
} // namespace corvane::tools::ui
