#pragma once

#include <optional>
#include <string>

namespace corvane::app {

// The desktop's file manager, as the session asks it for recordings. Each call blocks for at most a
// few seconds and runs on the call pool; it answers the reason it failed, none when it was done.
class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    // Selects the one file in a file-manager window; the file itself is never opened.
    virtual std::optional<std::string> reveal(const std::string& path) = 0;
    // Opens a directory in the file manager.
    virtual std::optional<std::string> openFolder(const std::string& dir) = 0;
};

} // namespace corvane::app
