#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Command.hpp"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// The whole command tree of corv for one run; fills the App's defaults first. It and Execute are
// defined in tools/cmd/corv/CommandTree.cpp (library corv_cli), the one place above every family.
std::unique_ptr<Command> NewRootCommand(App& app);

// No arguments pass; a first word that names nothing is a usage error with suggestions or topics.
MaybeError rootArgs(const Command& root, const std::vector<std::string>& args);
// Every positional check below cmd (and its own) fails as a usage error.
void wrapArgs(Command& cmd);
// The names of the command's direct subcommands.
std::set<std::string> commandNames(const Command& cmd);

// Parses the words, prints help where asked, checks the arguments, runs the pre-run hooks and
// the command's action.
MaybeError runCommandTree(const Context& ctx, Command& root, const std::vector<std::string>& args);

// One run: the tree, its result through withCode, errDone as success; styles resolved for the
// error line even when the failure came before the pre-run hook.
MaybeError Execute(const Context& ctx, App& app, const std::vector<std::string>& args);

} // namespace corvane::tools::cli
