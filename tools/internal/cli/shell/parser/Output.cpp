#include "internal/cli/shell/parser/Output.hpp"

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/ui/Width.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <algorithm>
#include <ostream>

namespace corvane::tools::cli {

namespace {

struct tabLine {
    std::vector<std::string> cells; // tab-ended cells
    std::string tail;               // text after the last tab
};

std::vector<tabLine> splitTabLines(std::string_view text, bool& endsWithNewline) {
    std::vector<tabLine> lines;
    endsWithNewline = !text.empty() && text.back() == '\n';
    size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        const bool last = nl == std::string_view::npos;
        const std::string_view line = text.substr(start, last ? std::string_view::npos : nl - start);
        tabLine t;
        size_t cs = 0;
        for (size_t tab; (tab = line.find('\t', cs)) != std::string_view::npos; cs = tab + 1) {
            t.cells.emplace_back(line.substr(cs, tab - cs));
        }
        t.tail = std::string(line.substr(cs));
        lines.push_back(std::move(t));
        if (last) {
            break;
        }
        start = nl + 1;
    }
    return lines;
}

void formatBlock(const std::vector<tabLine>& lines, std::vector<std::vector<int>>& widths, size_t l0,
                 size_t l1, size_t col, int padding) {
    size_t i = l0;
    while (i < l1) {
        if (lines[i].cells.size() <= col) {
            ++i;
            continue;
        }
        size_t j = i;
        int w = 0;
        while (j < l1 && lines[j].cells.size() > col) {
            w = std::max(w, ui::Visible(lines[j].cells[col]) + padding);
            ++j;
        }
        for (size_t k = i; k < j; ++k) {
            widths[k][col] = w;
        }
        formatBlock(lines, widths, i, j, col + 1, padding);
        i = j;
    }
}

std::string rtrimBlanks(const std::string& s) {
    const auto e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

bool emptyCell(const std::string& c) {
    return c.empty() || c == "-";
}

} // namespace

ui::Style tableStyle(const App& app) {
    ui::Style s = app.Style;
    if (!(app.IsTTY && app.IsTTY())) {
        s.width = 0;
    }
    return s;
}

std::string TableWriter::align(std::string_view text, int padding) {
    bool endsWithNewline = false;
    const auto lines = splitTabLines(text, endsWithNewline);
    std::vector<std::vector<int>> widths(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        widths[i].assign(lines[i].cells.size(), 0);
    }
    formatBlock(lines, widths, 0, lines.size(), 0, padding);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        for (size_t c = 0; c < lines[i].cells.size(); ++c) {
            const std::string& cell = lines[i].cells[c];
            out += cell;
            out.append(static_cast<size_t>(std::max(0, widths[i][c] - ui::Visible(cell))), ' ');
        }
        out += lines[i].tail;
        if (i + 1 < lines.size() || endsWithNewline) {
            out += '\n';
        }
    }
    return out;
}

TableWriter& TableWriter::write(std::string_view text) {
    buffer_ += text;
    return *this;
}

TableWriter& TableWriter::row(const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
        buffer_ += cells[i];
        buffer_ += i + 1 < cells.size() ? '\t' : '\n';
    }
    return *this;
}

Status TableWriter::Flush() {
    std::string text = align(buffer_);
    buffer_.clear();
    if (style_.color && !text.empty()) {
        const auto nl = text.find('\n');
        const std::string first = text.substr(0, nl);
        const std::string head = rtrimBlanks(first);
        const std::string rest = nl == std::string::npos ? std::string() : text.substr(nl);
        text = style_.Label(head) + first.substr(head.size()) + rest;
    }
    *out_ << text;
    return flushed(*out_);
}

column makeColumn(std::string head, int min, int drop, bool hideEmpty, bool right) {
    column c;
    c.head = std::move(head);
    c.min = min;
    c.drop = drop;
    c.hideEmpty = hideEmpty;
    c.right = right;
    return c;
}

std::vector<int> fit(const std::vector<column>& columns, int budget) {
    std::vector<int> w(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        w[i] = ui::Visible(columns[i].head);
        for (const auto& c : columns[i].cells) {
            w[i] = std::max(w[i], ui::Visible(c));
        }
    }
    if (budget <= 0) {
        return w;
    }
    auto total = [&w] {
        int sum = 0, shown = 0;
        for (int x : w) {
            if (x != -1) {
                sum += x;
                ++shown;
            }
        }
        return sum + 2 * std::max(0, shown - 1);
    };
    while (total() > budget) {
        int pick = -1, excess = 0;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].min > 0 && w[i] != -1 && w[i] - columns[i].min > excess) {
                excess = w[i] - columns[i].min;
                pick = static_cast<int>(i);
            }
        }
        if (pick < 0) {
            break;
        }
        --w[pick];
    }
    while (total() > budget) {
        int pick = -1, rank = 0;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].drop > rank && w[i] != -1) {
                rank = columns[i].drop;
                pick = static_cast<int>(i);
            }
        }
        if (pick < 0) {
            break;
        }
        w[pick] = -1;
    }
    return w;
}

FittedColumns fitColumns(const ui::Style& style, std::vector<column> columns,
                         const std::vector<std::string>* groups) {
    std::vector<column> kept;
    for (auto& c : columns) {
        const bool allEmpty = !c.cells.empty() && std::all_of(c.cells.begin(), c.cells.end(), emptyCell);
        if (!(c.hideEmpty && allEmpty)) {
            kept.push_back(std::move(c));
        }
    }
    const std::string indent = groups != nullptr ? "  " : "";
    const std::vector<int> w = fit(kept, style.width - static_cast<int>(indent.size()));
    int lastShown = -1;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (w[i] != -1) {
            lastShown = static_cast<int>(i);
        }
    }
    // Appends one row to text; cells is indexed by kept column.
    auto emit = [&](std::string& text, const auto& cellAt, bool head) {
        const size_t start = text.size();
        text += indent;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (w[i] == -1) {
                continue;
            }
            const std::string& raw = cellAt(i);
            int visible = ui::Visible(raw);
            std::string cut;
            const std::string* cell = &raw;
            if (visible > w[i]) {
                cut = style.Truncate(raw, w[i]);
                cell = &cut;
                visible = ui::Visible(cut);
            }
            const size_t room = static_cast<size_t>(std::max(0, w[i] - visible));
            if (kept[i].right) {
                text.append(room, ' ');
            }
            text += head ? style.Label(*cell) : *cell;
            if (static_cast<int>(i) != lastShown) {
                text.append(kept[i].right ? 0 : room, ' ');
                text += "  ";
            }
        }
        const auto end = text.find_last_not_of(' ');
        text.resize(end == std::string::npos || end < start ? start : end + 1);
        text += '\n';
    };
    std::vector<std::string> heads;
    size_t rows = 0;
    size_t lineBytes = indent.size() + 1;
    for (size_t i = 0; i < kept.size(); ++i) {
        heads.push_back(kept[i].head);
        rows = std::max(rows, kept[i].cells.size());
        // Cells are mostly plain text: their width in bytes is a fair first guess at the row's size.
        lineBytes += w[i] == -1 ? 0 : static_cast<size_t>(w[i]) + 2;
    }
    FittedColumns fitted;
    std::string& text = fitted.text;
    text.reserve((rows + 1) * lineBytes + (groups != nullptr ? groups->size() * 16 : 0));
    const std::string none;
    emit(
        text, [&heads](size_t i) -> const std::string& { return heads[i]; }, true);
    for (size_t r = 0; r < rows; ++r) {
        if (groups != nullptr && r < groups->size() && !(*groups)[r].empty()) {
            text += style.Label((*groups)[r]) + "\n";
        }
        emit(
            text,
            [&](size_t i) -> const std::string& {
                return r < kept[i].cells.size() ? kept[i].cells[r] : none;
            },
            false);
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        if (w[i] == -1) {
            fitted.dropped.push_back(kept[i].head);
        }
    }
    return fitted;
}

Result<std::vector<std::string>> printColumns(std::ostream& out, const ui::Style& style,
                                              std::vector<column> columns,
                                              const std::vector<std::string>* groups) {
    FittedColumns fitted = fitColumns(style, std::move(columns), groups);
    out << fitted.text;
    if (MaybeError e = flushed(out)) {
        return *e;
    }
    return std::move(fitted.dropped);
}

std::string indentLines(const std::string& text, const std::string& indent) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') {
        t.pop_back();
    }
    std::string out;
    size_t start = 0;
    while (true) {
        const auto nl = t.find('\n', start);
        const std::string line = t.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty()) {
            out += indent + line;
        }
        if (nl == std::string::npos) {
            break;
        }
        out += '\n';
        start = nl + 1;
    }
    return out;
}

MaybeError printListing(std::ostream& out, const ui::Style& style, std::vector<column> columns,
                        const Listing& listing) {
    ui::Style fitted = style;
    fitted.width = listing.terminal && !listing.wide ? style.width : 0;
    auto dropped = printColumns(out, fitted, std::move(columns));
    if (!dropped.ok()) {
        return dropped.error();
    }
    if (listing.empty) {
        out << style.Muted(listing.emptyText) << "\n";
    } else if (!listing.wide && listing.terminal) {
        std::vector<std::string> adds = *dropped;
        adds.insert(adds.end(), listing.wideOnly.begin(), listing.wideOnly.end());
        out << style.Cmd(listing.wideCommand) << "  " << style.Muted("adds " + joinText(adds, ", ")) << "\n";
    }
    return flushed(out);
}

std::string formatBandwidth(uint32_t hz) {
    if (hz < 1000) {
        return std::to_string(hz) + " Hz";
    }
    std::string s = FormatFixed(hz / 1000.0, 2);
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s + " kHz";
}

} // namespace corvane::tools::cli
