#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Command.hpp"

#include <memory>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// What completes the last word: the command reached by the words before it offers its
// subcommands, its flags or its own completer's values.
Completion completeWords(Command& root, const std::vector<std::string>& words);

// The scripts call "corv __complete <words...>", which prints "name<TAB>description" lines and a
// ":<directive>" line.
std::string bashCompletionScript(const std::string& program);
std::string zshCompletionScript(const std::string& program);
std::string fishCompletionScript(const std::string& program);

std::unique_ptr<Command> newCompletionCommand(App& app);
std::unique_ptr<Command> newCompleteCommand(App& app);

// The installed decoder names and aliases that begin with the prefix, asked of the daemon under a
// 1 s deadline of its own; nothing when that fails. Never falls back to file names.
Completion completeDecoders(const App& app, const std::string& prefix);

} // namespace corvane::tools::cli
