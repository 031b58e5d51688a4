#pragma once

#include <string>
#include <vector>

namespace corvane::server {

// What an exec or spawn call takes for argv or envp: pointers into `texts`, ended by a null. The
// pointers are valid as long as `texts` is unchanged.
inline std::vector<char*> execPointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace corvane::server
