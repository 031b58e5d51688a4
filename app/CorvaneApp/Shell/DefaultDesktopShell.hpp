#pragma once

#include "Session/DesktopShell.hpp"

namespace corvane::app {

// The freedesktop file manager over the session bus for a file, xdg-open for a directory.
class DefaultDesktopShell : public DesktopShell {
public:
    std::optional<std::string> reveal(const std::string& path) override;
    std::optional<std::string> openFolder(const std::string& dir) override;
};

} // namespace corvane::app
