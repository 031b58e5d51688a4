/*
 * Checks the table layout and the text formatting of command output. The fit cases give column
 * widths for shrinking terminal widths, the printing cases compare whole tables including their
 * blanks, and the last test covers indenting and bandwidth units.
 */
#include "internal/cli/shell/parser/Output.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace corvane::tools::cli {
namespace {

// The defaults describe a column with no minimum, no drop rank and no hiding.
column col(const std::string& head, std::vector<std::string> cells, int min = 0, int drop = 0,
           bool hide = false) {
    column c = makeColumn(head, min, drop, hide);
    c.cells = std::move(cells);
    return c;
}

TEST(Fit, ShrinkBeforeDrop) {
    const std::vector<column> cols = {col("A", {"aaaa"}), col("DESC", {std::string(30, 'd')}, 14, 1),
                                      col("B", {"bbbbbbbb"}, 0, 2)};
    // With two-column gaps the full table needs 4 + 30 + 8 + 4 = 46. At 40 DESC gives up 6, and at
    // 30 it is at its minimum of 14. At 20 B goes first, having the higher drop rank, and at 10
    // DESC follows. A dropped column is marked -1.
    EXPECT_EQ(fit(cols, 100), (std::vector<int>{4, 30, 8}));
    EXPECT_EQ(fit(cols, 40), (std::vector<int>{4, 24, 8}));
    EXPECT_EQ(fit(cols, 30), (std::vector<int>{4, 14, 8}));
    EXPECT_EQ(fit(cols, 20), (std::vector<int>{4, 14, -1}));
    EXPECT_EQ(fit(cols, 10), (std::vector<int>{4, -1, -1}));
    // A width of zero means no limit.
    EXPECT_EQ(fit(cols, 0), (std::vector<int>{4, 30, 8}));
    const std::vector<column> tie = {col("L", {"xxxxx"}, 0, 1), col("R", {"yyyyy"}, 0, 1)};
    // With equal drop ranks the left column goes first.
    EXPECT_EQ(fit(tie, 6), (std::vector<int>{-1, 5}));
}

TEST(PrintColumns, LayoutAndDrops) {
    ui::Style st;
    st.unicode = true;
    st.width = 40;
    std::ostringstream out;
    auto dropped =
        printColumns(out, st,
                     {col("NAME", {"a", "bb"}), col("NOTE", {std::string(50, 'n'), "short"}, 14, 2),
                      col("ALSO", {"-", "-"}, 0, 1, true), col("EMPTY", {}, 0, 0, true)});
    ASSERT_TRUE(dropped.ok());
    // ALSO may be hidden and holds nothing but "-", so it vanishes without being reported as
    // dropped. EMPTY has no cells and keeps its heading.
    EXPECT_TRUE(dropped->empty());
    // NOTE shrinks to 27 columns so that 4 + 27 + 5 and two gaps fit 40.
    EXPECT_EQ(out.str(), "NAME  NOTE" + std::string(25, ' ') + "EMPTY\n" + "a     " + std::string(26, 'n') +
                             "…\n" + "bb    short\n");
    std::ostringstream grouped;
    // The empty name continues the group before it, so "g1" is printed once above both rows.
    const std::vector<std::string> groups = {"g1", ""};
    ASSERT_TRUE(
        printColumns(grouped, ui::Style{}, {col("N", {"a", "b"}), col("V", {"1", "2"}, 0, 0, false)}, &groups)
            .ok());
    EXPECT_EQ(grouped.str(), "  N  V\ng1\n  a  1\n  b  2\n");
}

TEST(TableWriter, AlignsAndInksOnlyTheHeader) {
    std::ostringstream plain;
    // The first column is 7 for "long-id" plus a gap of 2. The tab after "n" opens an empty last
    // cell, so "n" is still padded, whereas the lone "z" is not.
    TableWriter(plain, ui::Style{}).write("ID\tNAME\tX\nlong-id\tn\t\nz\n").Flush().ok();
    EXPECT_EQ(plain.str(), "ID       NAME  X\nlong-id  n     \nz\n");
    ui::Style on;
    on.color = true;
    on.profile = 1;
    std::ostringstream inked;
    TableWriter t(inked, on);
    t.row({"ID", "NAME"});
    t.row({"a", "b"});
    ASSERT_TRUE(t.Flush().ok());
    // The escape codes around the header do not count towards the column widths.
    EXPECT_EQ(inked.str(), "\x1b[1mID  NAME\x1b[0m\na   b\n");
}

TEST(Output, IndentAndBandwidth) {
    // Empty lines get no indent, and the line breaks at the end are dropped.
    EXPECT_EQ(indentLines("a\n\nb\n\n", "  "), "  a\n\n  b");
    EXPECT_EQ(formatBandwidth(999), "999 Hz");
    EXPECT_EQ(formatBandwidth(1000), "1 kHz");
    // From 1000 up the value is in kHz with no trailing zeros: 12500 becomes 12.5 and 200000
    // becomes 200.
    EXPECT_EQ(formatBandwidth(12500), "12.5 kHz");
    EXPECT_EQ(formatBandwidth(2800), "2.8 kHz");
    EXPECT_EQ(formatBandwidth(200000), "200 kHz");
    EXPECT_EQ(formatBandwidth(11250), "11.25 kHz");
}

} // namespace
} // namespace corvane::tools::cli
