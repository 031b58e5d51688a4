#include "internal/cli/shell/parser/ErrorLine.hpp"

#include <array>
#include <string_view>

namespace corvane::tools::cli {

namespace {

constexpr std::array<std::string_view, 11> kRemedyLeads{"Start it with: ",
                                                        "start it with: ",
                                                        "Check with: ",
                                                        "check with: ",
                                                        "Run: ",
                                                        "run: ",
                                                        "Look at its log: ",
                                                        "adjust with: ",
                                                        "change one with: ",
                                                        "Paste a working key with: ",
                                                        "use "};

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

} // namespace

std::string inkCode(const ui::Style& st, const std::string& line) {
    if (line.empty() || line.back() != ']') {
        return line;
    }
    const auto open = line.rfind('[');
    if (open == std::string::npos) {
        return line;
    }
    const std::string inner = line.substr(open + 1, line.size() - open - 2);
    if (inner.empty() || inner != upper(inner) || inner.find_first_of(" \t") != std::string::npos) {
        return line;
    }
    return line.substr(0, open) + st.Muted(line.substr(open));
}

std::string inkPaths(const ui::Style& st, const std::string& line) {
    std::string out;
    size_t pos = 0;
    while (pos < line.size()) {
        const auto open = line.find('(', pos);
        if (open == std::string::npos) {
            break;
        }
        const auto close = line.find(')', open);
        if (close == std::string::npos) {
            break;
        }
        out += line.substr(pos, open - pos);
        const std::string group = line.substr(open, close - open + 1);
        out += group.find('/') != std::string::npos ? st.Muted(group) : group;
        pos = close + 1;
    }
    out += line.substr(pos);
    return out;
}

std::string inkRemedy(const ui::Style& st, const std::string& line) {
    size_t best = std::string::npos;
    for (std::string_view lead : kRemedyLeads) {
        const auto at = line.rfind(lead);
        if (at != std::string::npos && (best == std::string::npos || at + lead.size() > best)) {
            best = at + lead.size();
        }
    }
    if (best == std::string::npos || line.compare(best, 5, "corv ") != 0) {
        return line;
    }
    size_t end = line.find_first_of(";,(\x1b", best);
    if (end == std::string::npos) {
        end = line.size();
    }
    size_t cmdEnd = end;
    while (cmdEnd > best && (line[cmdEnd - 1] == ' ' || line[cmdEnd - 1] == '.')) {
        --cmdEnd;
    }
    if (cmdEnd == best) {
        return line;
    }
    return line.substr(0, best) + st.Cmd(line.substr(best, cmdEnd - best)) + line.substr(cmdEnd);
}

std::string inkNotRunning(const ui::Style& st, const std::string& line) {
    if (line.find("the Corvane daemon is not running") == std::string::npos) {
        return line;
    }
    const auto at = line.find("is not running");
    return line.substr(0, at) + "is " + st.Err("not running") + line.substr(at + 14);
}

std::string inkMessage(const ui::Style& st, const std::string& message) {
    if (!st.color) {
        return message;
    }
    std::string out;
    size_t start = 0;
    while (true) {
        const auto nl = message.find('\n', start);
        std::string line = message.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        out += inkNotRunning(st, inkRemedy(st, inkPaths(st, inkCode(st, line))));
        if (nl == std::string::npos) {
            break;
        }
        out += '\n';
        start = nl + 1;
    }
    return out;
}

std::string errorLine(const ui::Style& st, const std::string& message) {
    std::string out = st.Err("corv:");
    if (!message.empty()) {
        out += " " + inkMessage(st, message);
    }
    return out;
}

} // namespace corvane::tools::cli
