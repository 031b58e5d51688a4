#pragma once

#include <functional>
#include <string>

namespace corvane::tools::ui {

// Whether the descriptor is a terminal (isatty: /dev/null is a character device but no terminal).
bool isTerminal(int fd);
// Columns and rows of the terminal on the descriptor; 0 when it is none or the query fails.
int terminalWidth(int fd);
int terminalHeight(int fd);
// Whether the window-size query succeeds on the descriptor.
bool hasWindowSize(int fd);

// A terminal mode switched on; restore() (or the destructor) puts the saved attributes back.
class TerminalMode {
public:
    TerminalMode() = default;
    TerminalMode(TerminalMode&& other) noexcept;
    TerminalMode& operator=(TerminalMode&& other) noexcept;
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;
    ~TerminalMode();

    bool active() const { return saved_ != nullptr; }
    void restore();
    // The restore as a function that may be called any number of times.
    std::function<void()> release();

private:
    friend struct TerminalModes;
    struct Saved;
    Saved* saved_ = nullptr;
};

struct TerminalResult {
    TerminalMode mode; // inactive on failure
    std::string error; // empty on success
};

// Canonical input and echo off, one byte at a time with no time-out.
TerminalResult cbreak(int fd);
// Echo off only; line editing stays on.
TerminalResult noEcho(int fd);

} // namespace corvane::tools::ui
