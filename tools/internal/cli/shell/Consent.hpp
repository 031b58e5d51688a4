#pragma once

#include "internal/cli/shell/parser/App.hpp"

#include <string>

namespace corvane::tools::cli {

// Writes the question (ending "? [y/N] ") on standard error, flushed, and reads one line from
// standard input: only "y" or "yes" (blanks trimmed, any case) agree; end of input is no.
bool askConsent(const App& app, const std::string& question);

} // namespace corvane::tools::cli
