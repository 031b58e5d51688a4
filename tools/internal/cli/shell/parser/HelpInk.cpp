#include "internal/cli/shell/parser/HelpInk.hpp"

#include "internal/ui/Width.hpp"

#include <map>
#include <sstream>

namespace corvane::tools::cli {

namespace {

bool blank(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

size_t indentOf(const std::string& s) {
    const auto i = s.find_first_not_of(' ');
    return i == std::string::npos ? s.size() : i;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const auto nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) {
            return lines;
        }
        start = nl + 1;
    }
}

int helpDescCol(const std::string& line) {
    if (line.empty()) {
        return -1;
    }
    const size_t indent = indentOf(line);
    const std::string trimmed = line.substr(indent);
    if (trimmed.rfind("-", 0) == 0 || (indent > 0 && trimmed.rfind("corv ", 0) == 0)) {
        return -1;
    }
    const HelpColumns c = splitHelpColumns(trimmed);
    if (c.split && ui::Visible(c.left) < 25) {
        return static_cast<int>(indent + c.left.size() + c.gap.size());
    }
    return -1;
}

std::string styleHelpLine(const ui::Style& st, const std::string& line, bool key) {
    const size_t indentLen = indentOf(line);
    const std::string indent = line.substr(0, indentLen);
    const std::string trimmed = line.substr(indentLen);
    if (indentLen == 0) {
        if (line.rfind("Use \"", 0) == 0) {
            return st.Muted(line);
        }
        if (isHelpHeading(line)) {
            return st.Label(line);
        }
    }
    const HelpColumns c = splitHelpColumns(trimmed);
    if (indentLen > 0 && trimmed.rfind("corv ", 0) == 0) {
        return indent + inkHelpExample(st, c);
    }
    if (!c.split) {
        return line;
    }
    if (c.left.rfind("-", 0) == 0) {
        return indent + inkHelpFlag(st, c.left) + c.gap + inkHelpDefault(st, c.right);
    }
    if (key) {
        return indent + st.Label(c.left) + c.gap + c.right;
    }
    return line;
}

} // namespace

bool isHelpHeading(const std::string& text) {
    if (text.empty() || text.back() != ':' || text.size() > 40) {
        return false;
    }
    std::istringstream in(text);
    int words = 0;
    for (std::string w; in >> w;) {
        ++words;
    }
    return words < 6;
}

HelpColumns splitHelpColumns(const std::string& text) {
    HelpColumns c;
    const auto run = text.find("  ");
    if (run == std::string::npos || run == 0) {
        c.left = text;
        return c;
    }
    auto end = text.find_first_not_of(' ', run);
    if (end == std::string::npos) {
        c.left = text.substr(0, run);
        return c;
    }
    c.left = text.substr(0, run);
    c.gap = text.substr(run, end - run);
    c.right = text.substr(end);
    c.split = true;
    return c;
}

std::string inkHelpFlag(const ui::Style& st, const std::string& left) {
    const auto lastBlank = left.rfind(' ');
    if (left.size() > 1 && left.find(' ', 1) != std::string::npos && lastBlank != std::string::npos &&
        left.compare(lastBlank + 1, 1, "-") != 0) {
        return st.Label(left.substr(0, lastBlank)) + " " + st.Muted(left.substr(lastBlank + 1));
    }
    return st.Label(left);
}

std::string inkHelpDefault(const ui::Style& st, const std::string& description) {
    if (description.empty() || description.back() != ')') {
        return description;
    }
    const auto at = description.rfind("(default");
    if (at == std::string::npos) {
        return description;
    }
    return description.substr(0, at) + st.Muted(description.substr(at));
}

std::string inkHelpExample(const ui::Style& st, const HelpColumns& c) {
    if (!c.split) {
        return st.Cmd(c.left);
    }
    if (c.right.rfind("#", 0) == 0) {
        return st.Cmd(c.left) + c.gap + st.Muted(c.right);
    }
    return st.Cmd(c.left) + c.gap + c.right;
}

std::vector<bool> helpKeyLines(const std::vector<std::string>& lines) {
    std::vector<bool> key(lines.size(), false);
    std::vector<int> cols(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        cols[i] = helpDescCol(lines[i]);
    }
    size_t i = 0;
    while (i < lines.size()) {
        if (blank(lines[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        std::map<int, int> counts;
        while (j < lines.size() && !blank(lines[j])) {
            ++counts[cols[j]];
            ++j;
        }
        for (size_t k = i; k < j; ++k) {
            key[k] = cols[k] != -1 && counts[cols[k]] >= 2;
        }
        i = j;
    }
    return key;
}

std::string styleHelp(const ui::Style& st, const std::string& text) {
    if (!st.color) {
        return text;
    }
    const std::vector<std::string> lines = splitLines(text);
    const std::vector<bool> key = helpKeyLines(lines);
    bool usage = false;
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (i > 0) {
            out += '\n';
        }
        if (blank(line)) {
            usage = false;
            out += line;
        } else if (line == "Usage:") {
            usage = true;
            out += st.Muted(line);
        } else if (usage) {
            out += st.Muted(line);
        } else {
            out += styleHelpLine(st, line, key[i]);
        }
    }
    return out;
}

} // namespace corvane::tools::cli
