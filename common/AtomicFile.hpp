#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::common {

// The step of an atomic write that failed.
enum class AtomicWriteStep {
    create,       // making the temporary
    write,        // its bytes
    mode,         // its final mode
    sync,         // fsync of the temporary
    close,        // closing it
    rename,       // renaming it over the target
    syncDirectory // fsync of the target's directory after the rename
};

// Why an atomic write failed. `file` is the temporary up to the close, the target for the rename and
// the target's directory for its sync; `temporary` is the name drawn for the temporary, created or
// not; `error` is the errno value.
struct AtomicWriteFailure {
    AtomicWriteStep step;
    std::string file;
    std::string temporary;
    int error = 0;

    // The system's words for `error`.
    std::string reason() const;
};

struct AtomicWriteOptions {
    // The mode the file ends with, whatever the umask.
    mode_t mode = 0600;
    // The temporary's path, in the target's directory; its last "XXXXXX" becomes six random letters,
    // and without one the name is fixed. Empty: "<path>.tmp-XXXXXX".
    std::string temporaryPattern;
    // False leaves out both fsyncs: readers still see the old file or the new one, but a crash may
    // lose the replacement. For files rewritten often whose owner syncs at its own boundaries.
    bool sync = true;
};

// Replaces the file at `path` whole with `data`, so that a reader or a crash sees the old file or the
// new one. The temporary is created with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600: a file or symlink
// already at its name is never opened or followed (a random name is drawn again; a fixed one fails
// with EEXIST), and no other user can read the bytes before the final mode is set. It is written,
// given `options.mode`, fsynced and renamed over `path`, then the directory is fsynced (both fsyncs
// only with `options.sync`). Creates no
// directory. On a failure before the rename the target is as it was and the temporary is gone; a
// failed directory sync leaves the new file in place.
[[nodiscard]] std::optional<AtomicWriteFailure>
writeFileAtomically(const std::string& path, std::string_view data, const AtomicWriteOptions& options = {});

} // namespace corvane::common
