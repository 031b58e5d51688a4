#pragma once

#include "internal/ui/Style.hpp"

#include <string>

namespace corvane::tools::cli {

// "corv:" in the error ink, then a blank and the inked message when there is one.
std::string errorLine(const ui::Style& st, const std::string& message);
// Each line of the message with its code, paths, remedy command and "not running" inked.
std::string inkMessage(const ui::Style& st, const std::string& message);

std::string inkCode(const ui::Style& st, const std::string& line);
std::string inkPaths(const ui::Style& st, const std::string& line);
std::string inkRemedy(const ui::Style& st, const std::string& line);
std::string inkNotRunning(const ui::Style& st, const std::string& line);

} // namespace corvane::tools::cli
