/*
 * Shows changing status text on standard error, redrawn in place on a terminal and line by line
 * elsewhere.
 */
#include "internal/cli/shell/ScanProgress.hpp"

#include <ostream>

namespace corvane::tools::cli {

namespace {

// Erasing to the end of the line keeps a shorter text from leaving the tail of a longer one.
constexpr const char* kReturnAndEraseLine = "\r\x1b[K";

} // namespace

void ScanProgress::show(const std::string& detail) {
    if (detail.empty() || detail == "starting" || detail == last || app->JSON) {
        return;
    }
    last = detail;
    std::ostream& err = *app->Stderr;
    if (!tty) {
        err << detail << "\n";
    } else {
        err << kReturnAndEraseLine << app->ErrStyle.Muted(detail);
        on = true;
    }
    err.flush();
}

void ScanProgress::clear() {
    if (!on) {
        return;
    }
    *app->Stderr << kReturnAndEraseLine;
    app->Stderr->flush();
    on = false;
}

} // namespace corvane::tools::cli
