/*
 * Declares the label command and the functions behind it, which read or change a stored name and
 * print the result.
 */
#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Command.hpp"

#include <memory>
#include <string>

namespace corvane::tools::cli {

std::unique_ptr<Command> newLabelCommand(App& app);
MaybeError runLabel(App& app, const std::string& id, const std::string& name, bool setting);
MaybeError printLabel(App& app, const std::string& id, const std::string& name);

} // namespace corvane::tools::cli
