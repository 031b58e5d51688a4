/*
 * Writes a private file through a temporary sibling that is renamed over the target, and clears
 * out temporaries left behind by writers that died. Both sides build the name from the same mark,
 * so the sweep looks for the names the writer asks for.
 */
#include "CorvaneServer/AI/PrivateFile.hpp"

#include <filesystem>
#include <system_error>

#include "common/AtomicFile.hpp"

namespace corvane::server {

namespace {

constexpr std::string_view temporaryMark = ".tmp-";

} // namespace

void writePrivateFile(std::string_view data, const std::string& path, bool durable) {
    common::AtomicWriteOptions options;
    options.sync = durable;
    options.mode = 0600;
    options.temporaryPattern = path + std::string(temporaryMark) + "XXXXXX";
    const auto failure = common::writeFileAtomically(path, data, options);
    if (!failure)
        return;
    switch (failure->step) {
    case common::AtomicWriteStep::rename:
        throw PrivateFileError("cannot replace " + path + ": " + failure->reason());
    // At this step the rename has already happened, so the target holds the new data although the
    // call throws.
    case common::AtomicWriteStep::syncDirectory:
        throw PrivateFileError("cannot sync " + failure->file + " after replacing " + path + ": " +
                               failure->reason());
    default:
        throw PrivateFileError("cannot write " + failure->file + ": " + failure->reason());
    }
}

void sweepPrivateFileTemporaries(const std::string& path) noexcept {
    try {
        const std::size_t slash = path.rfind('/');
        // For /a/keys.json this gives /a, for /keys.json it gives / and for a bare keys.json the
        // current directory.
        const std::string directory = slash == std::string::npos
                                          ? std::string(".")
                                          : (slash == 0 ? std::string("/") : path.substr(0, slash));
        const std::string prefix =
            (slash == std::string::npos ? path : path.substr(slash + 1)) + std::string(temporaryMark);
        std::error_code error;
        // The error_code overloads end the loop on a missing or unreadable directory instead of
        // throwing.
        for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
             entry.increment(error)) {
            if (entry->path().filename().string().starts_with(prefix)) {
                std::error_code ignored;
                std::filesystem::remove(entry->path(), ignored);
            }
        }
    } catch (...) {
        // Only allocation can throw here; a sweep that stops early is retried at the next load.
    }
}

} // namespace corvane::server
