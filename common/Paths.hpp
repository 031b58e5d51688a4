#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace corvane::common {

// Where corv, corvaned and the app put their files on Linux; every program follows these same rules.

// A Unix socket path holds at most this many bytes on Linux.
inline constexpr std::size_t kMaxSocketPathBytes = 107;

// HOME, else the password database; when both are empty, TMPDIR or "/tmp".
std::string HomeDirectory();
// $XDG_DATA_HOME/Corvane, default ~/.local/share/Corvane: socket, pidfile and the stored data.
// A relative XDG_DATA_HOME counts as unset, as the XDG base-directory rules say.
std::string DataDirectory();
// $XDG_STATE_HOME/Corvane, default ~/.local/state/Corvane: the daemon's log. Relative counts as unset.
std::string StateDirectory();

// CORVANE_SOCKET when set and not empty, else DataDirectory()/corvane.sock.
std::string DefaultSocketPath();
// StateDirectory()/corvaned.log.
std::string DefaultLogPath();
// DataDirectory()/store: kept decode records and the usage ledger.
std::string DefaultStorePath();
// DataDirectory()/recordings.
std::string DefaultRecordingsPath();
// DataDirectory()/decoders: the user's own decoder plug-ins.
std::string DefaultDecodersDirectory();

// The socket's sibling with its extension replaced by ".log".
std::string LogPathFor(const std::string& socket);
// corvaned.pid in the socket's directory.
std::string PidPathFor(const std::string& socket);

// The refusal of a socket path longer than a Unix socket can hold, naming the path; none when it fits.
std::optional<std::string> SocketPathProblem(const std::string& socket);

// An XDG base-directory value that may be used: set and absolute. Empty and relative values are
// ignored, so the caller falls back as for an unset variable.
bool UsableXdgBase(const std::string& value);

} // namespace corvane::common
