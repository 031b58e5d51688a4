/*
 * Checks which parts of error lines and help text receive colour, and that text matching no
 * pattern comes back unchanged. The smaller functions are tested on fragments, while errorLine and
 * styleHelp are tested on whole messages. Expected strings are put together from the escape
 * constants below, and a default Style must give plain text.
 */
#include "internal/cli/shell/parser/ErrorLine.hpp"
#include "internal/cli/shell/parser/HelpInk.hpp"

#include <gtest/gtest.h>

namespace corvane::tools::cli {
namespace {

ui::Style on() {
    ui::Style s;
    s.color = true;
    s.profile = 1;
    return s;
}

// These are the terminal codes for bold, faint, red, cyan and reset, in that order.
const std::string B = "\x1b[1m", F = "\x1b[2m", R = "\x1b[31m", C = "\x1b[36m", E = "\x1b[0m";

TEST(ErrorLine, NotRunningMessage) {
    const std::string msg =
        "the Corvane daemon is not running (socket /run/c.sock). Start it with: corv daemon start";
    EXPECT_EQ(errorLine(ui::Style{}, msg), "corv: " + msg);
    // One message receives four separate inks: the prefix, the state, the socket in parentheses
    // and the command to run. The full stop between the last two stays plain.
    EXPECT_EQ(errorLine(on(), msg), R + "corv:" + E + " the Corvane daemon is " + R + "not running" + E +
                                        " " + F + "(socket /run/c.sock)" + E + ". Start it with: " + C +
                                        "corv daemon start" + E);
    // An empty message leaves the prefix with no space after it.
    EXPECT_EQ(errorLine(on(), ""), R + "corv:" + E);
}

TEST(ErrorLine, Codes) {
    EXPECT_EQ(inkCode(on(), "busy [DEVICE_BUSY]"), "busy " + F + "[DEVICE_BUSY]" + E);
    // A code has to be upper case, a single word, not empty, and the last thing on the line.
    for (const char* line : {"x [Busy]", "x [TWO WORDS]", "x [CODE].", "x []"}) {
        EXPECT_EQ(inkCode(on(), line), line) << line;
    }
}

TEST(ErrorLine, PathsAndRemedies) {
    // Parentheses around an ordinary word are left alone, and so is one that never closes.
    EXPECT_EQ(inkPaths(on(), "a (remark) b"), "a (remark) b");
    EXPECT_EQ(inkPaths(on(), "a (/x/y) b (c"), "a " + F + "(/x/y)" + E + " b (c");
    // The ink ends before the closing full stop or semicolon, so that a copied command is not
    // shown with it.
    EXPECT_EQ(inkRemedy(on(), "Run: corv daemon start."), "Run: " + C + "corv daemon start" + E + ".");
    EXPECT_EQ(inkRemedy(on(), "check with: corv bands; or not"),
              "check with: " + C + "corv bands" + E + "; or not");
    EXPECT_EQ(inkRemedy(on(), "Run: something else"), "Run: something else");
}

TEST(HelpInk, Lines) {
    EXPECT_EQ(inkHelpFlag(on(), "--color string"), B + "--color" + E + " " + F + "string" + E);
    EXPECT_EQ(inkHelpFlag(on(), "-h, --help"), B + "-h, --help" + E);
    EXPECT_EQ(inkHelpDefault(on(), "colour output: auto, always or never (default \"auto\")"),
              "colour output: auto, always or never " + F + "(default \"auto\")" + E);
    EXPECT_TRUE(isHelpHeading("Flags:"));
    // Headings are limited in length and in words: 41 characters are too many, and five words pass
    // where six do not.
    EXPECT_FALSE(isHelpHeading(std::string(40, 'x') + ":"));
    EXPECT_FALSE(isHelpHeading("one two three four five six:"));
    EXPECT_TRUE(isHelpHeading("one two three four five:"));
}

TEST(HelpInk, KeyLinesNeedAPartner) {
    const std::vector<std::string> lines = {"  alone  here", "", "  a    one", "  bb   two", "  ccc   three"};
    const auto key = helpKeyLines(lines);
    // The second column starts at offset 7 for both "a" and "bb", so they vouch for each other.
    // "ccc" has it at 8 and "alone" at 9, and neither finds a partner.
    EXPECT_EQ(key, (std::vector<bool>{false, false, true, true, false}));
    const std::string text =
        "Usage:\n  corv x\n\nExamples:\n  corv x   # run it\n\nFlags:\n      --color string   "
        "c (default \"auto\")";
    EXPECT_EQ(styleHelp(ui::Style{}, text), text);
    const std::string inked = styleHelp(on(), text);
    EXPECT_NE(inked.find(F + "Usage:" + E + "\n" + F + "  corv x" + E), std::string::npos);
    EXPECT_NE(inked.find(B + "Examples:" + E), std::string::npos);
    EXPECT_NE(inked.find("  " + C + "corv x" + E + "   " + F + "# run it" + E), std::string::npos);
    EXPECT_NE(inked.find(F + "(default \"auto\")" + E), std::string::npos);
}

} // namespace
} // namespace corvane::tools::cli
