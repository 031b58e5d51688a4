#pragma once

#include "internal/cli/shell/parser/App.hpp"

#include <string>

namespace corvane::tools::cli {

// The progress line on standard error of a command that follows something long (a scan, a playback).
struct ScanProgress {
    App* app = nullptr;
    bool tty = false; // redrawn in place rather than one line per change
    bool on = false;  // a line drawn in place is showing
    std::string last; // the last status text shown

    // Shows a new status text; an empty one, "starting" and a repeat of the last are skipped.
    void show(const std::string& detail);
    // Erases a line drawn in place.
    void clear();
};

} // namespace corvane::tools::cli
