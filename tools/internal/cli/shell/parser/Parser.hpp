#pragma once

#include "internal/cli/shell/parser/Command.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <string>
#include <vector>

namespace corvane::tools::cli {

// What the command line picked: the command, its positional arguments, and whether -h/--help was
// given anywhere on the way down.
struct ParsedLine {
    Command* command = nullptr;
    std::vector<std::string> args;
    bool help = false;
};

// Tokenises and dispatches with CLI11 over a tree built from the model; flag values land in the
// model's flags. Every parser failure comes back as a usage error (status 2) with CLI11's text.
Result<ParsedLine> parseCommandLine(Command& root, const std::vector<std::string>& args);

} // namespace corvane::tools::cli
