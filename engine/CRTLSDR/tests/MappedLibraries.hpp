#pragma once

#include <fstream>
#include <string>

namespace corvane::engine::testing {

// The path of the first file mapped into this process whose path contains `name`; empty when none is.
inline std::string mappedPath(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        size_t at = line.find('/');
        if (at != std::string::npos && line.find(name, at) != std::string::npos) {
            return line.substr(at);
        }
    }
    return {};
}

inline bool mapped(const std::string& name) {
    return !mappedPath(name).empty();
}

} // namespace corvane::engine::testing
