#pragma once

#include <optional>
#include <string>

namespace corvane::common {

// Where the installed programs are and where the daemon's systemd user unit goes; corv installs the
// unit, the daemon finds its plug-ins beside itself, and the app looks at both.

// The daemon's user unit, as systemctl --user names it.
inline constexpr const char* kUnitName = "com.quenlo.daemon.service";

// configHome/systemd/user/<unit> when configHome is usable (see UsableXdgBase), else
// home/.config/systemd/user/<unit>.
std::string UserUnitPath(const std::string& configHome, const std::string& home);
// With XDG_CONFIG_HOME and HomeDirectory().
std::string UserUnitPath();

// The running executable, absolute with every symbolic link resolved; absent when the system
// cannot say or the path cannot be resolved.
std::optional<std::string> CurrentExecutablePath();

} // namespace corvane::common
