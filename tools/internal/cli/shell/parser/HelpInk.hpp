#pragma once

#include "internal/ui/Style.hpp"

#include <string>
#include <vector>

namespace corvane::tools::cli {

// Help output inked line by line; unchanged when colour is off.
std::string styleHelp(const ui::Style& st, const std::string& text);

struct HelpColumns {
    std::string left;
    std::string gap;
    std::string right;
    bool split = false;
};

bool isHelpHeading(const std::string& text);
HelpColumns splitHelpColumns(const std::string& text);
std::string inkHelpFlag(const ui::Style& st, const std::string& left);
std::string inkHelpDefault(const ui::Style& st, const std::string& description);
std::string inkHelpExample(const ui::Style& st, const HelpColumns& cols);
// Which lines belong to two-column lists (their left column goes bold).
std::vector<bool> helpKeyLines(const std::vector<std::string>& lines);

} // namespace corvane::tools::cli
