#pragma once

#include "internal/ui/Style.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::cli {

// A tab-aligned table: cells end with a tab; each column is as wide as its widest cell within the
// block of consecutive lines that have it, plus two blanks; the last cell of a line is not padded.
// When colour is on, the first line is written in the label ink. Nothing is written before Flush.
class TableWriter {
public:
    TableWriter(std::ostream& out, const ui::Style& style) : out_(&out), style_(style) {}

    TableWriter& write(std::string_view text);
    TableWriter& operator<<(std::string_view text) { return write(text); }
    // One line of tab-ended cells; the last cell ends the line.
    TableWriter& row(const std::vector<std::string>& cells);
    Status Flush();

    // The aligned text of tab-separated lines (no header ink).
    static std::string align(std::string_view text, int padding = 2);

private:
    std::ostream* out_;
    ui::Style style_;
    std::string buffer_;
};

// One column of a fitted table.
struct column {
    std::string head;
    std::vector<std::string> cells;
    int min = 0;  // narrowest visible width it may shrink to; 0: never shrunk
    int drop = 0; // higher goes first when too wide; 0: never dropped
    bool hideEmpty = false;
    bool right = false;
};

// A column with no cells yet.
column makeColumn(std::string head, int min = 0, int drop = 0, bool hideEmpty = false, bool right = false);

// One width per column, -1 for a dropped one, fitted into budget columns.
std::vector<int> fit(const std::vector<column>& columns, int budget);

// The table fitted to the style's width as text, and the heads of the columns dropped to fit.
struct FittedColumns {
    std::string text;
    std::vector<std::string> dropped;
};
FittedColumns fitColumns(const ui::Style& style, std::vector<column> columns,
                         const std::vector<std::string>* groups = nullptr);

// Writes the table fitted to the style's width, with a group heading above a row where groups
// (one per row) holds one; returns the heads of the dropped columns.
Result<std::vector<std::string>> printColumns(std::ostream& out, const ui::Style& style,
                                              std::vector<column> columns,
                                              const std::vector<std::string>* groups = nullptr);

struct App;
// The standard-output style a fitted table is printed with: a pipe or file gets every column, so
// the width counts as 0 unless standard output is a terminal.
ui::Style tableStyle(const App& app);

// How a listing ends: the table fitted to the terminal unless it is wide; then the empty text when
// there are no rows, or on a terminal the hint naming what `wideCommand` adds (the dropped columns,
// then those only the wide form has).
struct Listing {
    bool wide = false;
    bool terminal = false;
    bool empty = false;
    std::string emptyText;
    std::string wideCommand;
    std::vector<std::string> wideOnly;
};
MaybeError printListing(std::ostream& out, const ui::Style& style, std::vector<column> columns,
                        const Listing& listing);

// Every non-empty line prefixed with the indent; trailing newlines cut, none added.
std::string indentLines(const std::string& text, const std::string& indent);

// "999 Hz", "1 kHz", "12.5 kHz", "200 kHz".
std::string formatBandwidth(uint32_t hz);

} // namespace corvane::tools::cli
