#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::server {

// Where the daemon keeps its files by default; the same rules corv follows (XDG directories).
std::string defaultDataDirectory();
// CORVANE_SOCKET when set and not empty, else the data directory's "corvane.sock".
std::string defaultSocketPath();
std::string defaultStorePath();
std::string defaultRecordingsPath();

// "~/x" becomes home (one trailing "/" dropped) + "/x"; every other path is returned unchanged,
// including a lone "~" and "~user/...".
std::string expandingTilde(const std::string& path, const std::string& home);
// Against the user's home directory.
std::string expandingTilde(const std::string& path);

// Where decoder plug-ins are looked for, earlier entries shadowing later ones: the configured
// directories, CORVANE_DECODERS, the data directory's "decoders", then the install tree's
// libexec/corvane/decoders beside the executable's directory (only when the executable is known).
// Duplicates are kept.
std::vector<std::string> decoderSearchPath(const std::vector<std::string>& configured,
                                           const std::optional<std::string>& executablePath);
// With the running executable.
std::vector<std::string> decoderSearchPath(const std::vector<std::string>& configured);

// The configured pidfile unchanged, else "corvaned.pid" in the directory of the socket path made
// absolute against the current directory.
std::string pidfilePath(const std::string& socketPath, const std::optional<std::string>& configured);

} // namespace corvane::server
