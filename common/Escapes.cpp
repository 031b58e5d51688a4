/*
 * Picks a string literal by character, so the result lives as long as the program and needs no
 * freeing.
 */
#include "common/Escapes.hpp"

namespace corvane::common {

const char* sharedEscape(char c) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        return nullptr;
    }
}

} // namespace corvane::common
