#pragma once

#include "internal/cli/shell/parser/App.hpp"

#include <string>

namespace corvane::tools::cli {

// The program that plays a file on this machine: CORVANE_PLAYER (trimmed) when set, else xdg-open.
// One program name; it is not split into words.
std::string playerCommand(const App& app);

// Starts the program with the path as its one argument and does not wait for it. The error is the
// system's reason ("no such file or directory").
MaybeError startPlayer(const std::string& program, const std::string& path);

// Hands an audio part to this machine's player when the daemon has no audio output; success ends
// with the done error.
Error playThroughLocalPlayer(const App& app, const std::string& where, const std::string& path);

} // namespace corvane::tools::cli
