// The one source that includes <termios.h>: its CS8 macro clashes with a generated enum value.
#include "internal/ui/Terminal.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace corvane::tools::ui {

// What restore() needs to undo a change: the descriptor, which is borrowed and not closed here,
// and the attributes read before the change.
struct TerminalMode::Saved {
    int fd;
    termios attrs;
};

struct TerminalModes {
    static TerminalResult apply(int fd, bool canonicalOff) {
        termios saved{};
        if (tcgetattr(fd, &saved) != 0) {
            return {TerminalMode{}, std::strerror(errno)};
        }
        termios raw = saved;
        // The flags are cleared in the copy, so saved still holds the terminal's earlier state for
        // restore().
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        if (canonicalOff) {
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
        }
        if (tcsetattr(fd, TCSANOW, &raw) != 0) {
            return {TerminalMode{}, std::strerror(errno)};
        }
        TerminalMode m;
        // Allocated once both terminal calls have succeeded, so a failure returns an inactive mode
        // that restores nothing.
        m.saved_ = new TerminalMode::Saved{fd, saved};
        return {std::move(m), {}};
    }
};

namespace {

bool windowSize(int fd, winsize& ws) {
    return ioctl(fd, TIOCGWINSZ, &ws) == 0;
}

} // namespace

bool isTerminal(int fd) {
    return isatty(fd) == 1;
}

bool hasWindowSize(int fd) {
    winsize ws{};
    return windowSize(fd, ws);
}

int terminalWidth(int fd) {
    winsize ws{};
    return windowSize(fd, ws) ? ws.ws_col : 0;
}

int terminalHeight(int fd) {
    winsize ws{};
    return windowSize(fd, ws) ? ws.ws_row : 0;
}

TerminalMode::TerminalMode(TerminalMode&& other) noexcept : saved_(other.saved_) {
    other.saved_ = nullptr;
}

TerminalMode& TerminalMode::operator=(TerminalMode&& other) noexcept {
    if (this != &other) {
        // The mode held so far is undone first; overwriting saved_ would leak it and leave its
        // terminal changed.
        restore();
        saved_ = other.saved_;
        other.saved_ = nullptr;
    }
    return *this;
}

TerminalMode::~TerminalMode() {
    restore();
}

// Clearing saved_ makes a second call do nothing, so an explicit restore() and the destructor can
// both run.
void TerminalMode::restore() {
    if (saved_ != nullptr) {
        tcsetattr(saved_->fd, TCSANOW, &saved_->attrs);
        delete saved_;
        saved_ = nullptr;
    }
}

std::function<void()> TerminalMode::release() {
    // std::function needs a copyable target and TerminalMode can only be moved, so copies of the
    // function share one mode and this object turns inactive. Destroying the last copy restores
    // too.
    auto shared = std::make_shared<TerminalMode>(std::move(*this));
    return [shared] { shared->restore(); };
}

TerminalResult cbreak(int fd) {
    return TerminalModes::apply(fd, true);
}
TerminalResult noEcho(int fd) {
    return TerminalModes::apply(fd, false);
}

} // namespace corvane::tools::ui
