#pragma once

#include "internal/cli/shell/parser/Command.hpp"

#include <string>
#include <vector>

namespace corvane::tools::cli {

// The flag lines of a help, "  -f, --follow   usage" and "      --socket string   usage", sorted by name.
std::string flagUsages(std::vector<Flag*> flags);

// The usage block: Usage, Aliases, Examples, the command lists, Flags, Global Flags, Additional help
// topics, then trailer (the root's help topics) before or after the closing "Use ..." line.
std::string usageString(Command& cmd, const std::string& trailer = {});

// The whole help: Long (or Short), an empty line and, for a command that runs or has
// subcommands, the usage block. Ends with a newline.
std::string helpText(Command& cmd, const std::string& trailer = {});

} // namespace corvane::tools::cli
