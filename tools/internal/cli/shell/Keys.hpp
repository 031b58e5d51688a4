#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "pkg/corvane/base/StreamQueue.hpp"

#include <functional>
#include <istream>
#include <memory>

namespace corvane::tools::cli {

using KeyQueue = StreamQueue<char>;

inline constexpr size_t kKeyQueueCapacity = 8;

struct KeyInput {
    std::shared_ptr<KeyQueue> queue; // none when standard input is no terminal
    std::function<void()> restore;   // puts the terminal back; safe to call more than once
};

// Single keys from the terminal: cbreak mode on standard input and a background reader.
// Fails in words, the terminal put back, when the reader cannot start.
Result<KeyInput> keyPresses(App& app);

// Reads one byte at a time into the queue, dropping bytes while it is full; closes it at the end.
void readKeys(int fd, std::istream* in, const std::shared_ptr<KeyQueue>& queue);

// Echo off on the descriptor (line editing stays); the restore, or an error.
Result<std::function<void()>> noEcho(int fd);

// One line typed on the terminal at fd, without its newline and never read past it: when ctx ends
// the wait, whatever is typed afterwards is left to the next reader (the shell). End of input gives
// what was typed so far.
Result<std::string> readTerminalLine(const Context& ctx, int fd);

} // namespace corvane::tools::cli
