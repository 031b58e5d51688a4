#pragma once

#include <sys/types.h>

#include <string>

namespace corvane::server {

// Replaces `path` atomically with "<pid>\n" (a temporary file beside it, synced, then renamed
// over it), creating its directory with missing parents first. Readers see the old content or the
// new, never a part. Throws EngineError (INTERNAL, the path as target) on a file-system failure.
void writePidfile(const std::string& path, pid_t pid);

// Removes the pidfile; a failure (it is already gone, say) is ignored.
void removePidfile(const std::string& path) noexcept;

} // namespace corvane::server
