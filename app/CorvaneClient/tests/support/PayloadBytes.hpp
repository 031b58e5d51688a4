#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace corvane::app::testing {

// A frame payload of these byte values.
inline std::string payloadBytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (unsigned v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// A frame payload of these floats as the host (little-endian) holds them.
inline std::string payloadFloats(const std::vector<float>& values) {
    std::string out(values.size() * 4, '\0');
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

} // namespace corvane::app::testing
