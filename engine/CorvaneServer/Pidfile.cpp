/*
 * Records a process id in a file and removes it again. Writing makes the parent directory first,
 * because the temporary file is created there, and turns a failure of either step into one error
 * shape that carries the pidfile's path.
 */
#include "CorvaneServer/Pidfile.hpp"

#include <unistd.h>

#include "CorvaneServer/PrivateDirectory.hpp"
#include "EngineCore/EngineError.hpp"
#include "common/AtomicFile.hpp"

namespace corvane::server {

namespace {

engine::EngineError pidfileError(const std::string& path, const std::string& reason) {
    return engine::EngineError::internalError("cannot write the pidfile: " + reason, path);
}

} // namespace

void writePidfile(const std::string& path, pid_t pid) {
    const std::string directory = parentDirectory(path);
    if (const auto error = createPrivateDirectories(directory)) {
        throw pidfileError(path, "cannot create " + directory + ": " + error.message());
    }
    common::AtomicWriteOptions options;
    options.mode = 0644;
    // Staying beside the target keeps the rename within one directory: /run/a.pid gives the
    // pattern /run/a.pid.XXXXXX.
    options.temporaryPattern = path + ".XXXXXX";
    const auto failure = common::writeFileAtomically(path, std::to_string(pid) + "\n", options);
    // The pidfile is in place when only the directory sync failed; a crash then at worst leaves the old.
    if (failure && failure->step != common::AtomicWriteStep::syncDirectory) {
        throw pidfileError(path, failure->reason());
    }
}

void removePidfile(const std::string& path) noexcept {
    ::unlink(path.c_str());
}

} // namespace corvane::server
