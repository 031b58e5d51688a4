#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace corvane::tools::cli::testing {

// The lines of a picture, without their line feeds.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        out.push_back(l);
    }
    return out;
}

} // namespace corvane::tools::cli::testing
