#include "pkg/corvane/link/PrintableMetadata.hpp"

namespace corvane::link {

std::string printableMetadata(const std::string& value) {
    std::string out = value;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) {
            c = '?';
        }
    }
    return out;
}

} // namespace corvane::link
