#include "pkg/corvane/FileNames.hpp"

namespace corvane::tools {

bool IsBareFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string sidecarName(std::string_view file) {
    // Only the base name's dot counts: a dot in a directory name is no extension.
    const size_t slash = file.find_last_of('/');
    const size_t dot = file.find_last_of('.');
    std::string stem(file);
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        stem.resize(dot);
    }
    return stem + ".json";
}

} // namespace corvane::tools
