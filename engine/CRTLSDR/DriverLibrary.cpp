/*
 * Fills a DriverLibrary by trying dlopen on the path in the override variable or, when that is
 * unset or empty, on a short list of default places, and leaves either a handle or a text saying
 * why there is none. besideExecutable builds the first default path and keepLoadError stores the
 * failure text. Nothing here locks, so a caller must run the load once and finish it before
 * reading the fields.
 */
#include "CRTLSDR/DriverLibrary.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace corvane::engine {

namespace {

void keepLoadError(DriverLibrary& library, const char* text) {
    // strncpy adds no terminator when the text fills the bound, so a 600-byte reason is cut to 511
    // bytes and ended by the next line.
    std::strncpy(library.loadError, text, sizeof library.loadError - 1);
    library.loadError[sizeof library.loadError - 1] = '\0';
}

// Absolute, so that it does not depend on the working directory; empty when the executable's path
// cannot be read.
std::string besideExecutable(const char* name) {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink cuts a long path without saying so; a result that fills the buffer may be such a
    // cut and counts as a failure.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) {
        return {};
    }
    std::string executable(path, static_cast<size_t>(length));
    size_t slash = executable.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return executable.substr(0, slash) + "/../lib/" + name;
}

} // namespace

void loadDriverLibrary(DriverLibrary& library) {
    const char* chosen = std::getenv(library.overrideVariable);
    if (chosen != nullptr && chosen[0] != '\0') {
        library.handle = dlopen(chosen, RTLD_LAZY | RTLD_LOCAL);
        if (library.handle == nullptr) {
            const char* reason = dlerror();
            keepLoadError(library, reason != nullptr ? reason : library.notFound);
        }
        return;
    }
    std::string beside = besideExecutable(library.soname);
    const char* candidates[] = {beside.empty() ? nullptr : beside.c_str(), library.soname,
                                library.linkerName};
    std::string lastReason;
    for (const char* candidate : candidates) {
        if (candidate == nullptr) {
            continue;
        }
        library.handle = dlopen(candidate, RTLD_LAZY | RTLD_LOCAL);
        if (library.handle != nullptr) {
            return;
        }
        const char* reason = dlerror();
        // Each failure replaces the one before, so the text kept after a full search is about the
        // last candidate.
        lastReason = reason != nullptr ? reason : "";
    }
    keepLoadError(library, lastReason.empty() ? library.notFound : lastReason.c_str());
}

} // namespace corvane::engine
