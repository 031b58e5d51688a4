/*
 * Recognises the daemon's error by its code, not its text, and wraps it in a message naming the
 * reference that was looked up.
 */
#include "internal/cli/shell/RecordingLookup.hpp"

namespace corvane::tools::cli {

Error recordingNotFound(const App& app, const std::string& reference, const Error& err) {
    if (Code(err) != "JOB_NOT_FOUND") {
        return err;
    }
    return Error::friendly("no recording called " + reference + ". " + app.ErrStyle.Cmd("corv recordings") +
                               " lists the ones the daemon has",
                           err);
}

} // namespace corvane::tools::cli
