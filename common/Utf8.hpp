#pragma once

#include <cstddef>
#include <string_view>

namespace corvane::common {

// One step through bytes that should be UTF-8: the sequence at `at` (below bytes.size()) and
// whether it is well formed. An ill-formed step is the longest start of a valid sequence found
// there, at least one byte (stray continuation bytes, overlong forms, surrogates, values past
// U+10FFFF and sequences cut short are each one step), so a repair handles it as one unit.
struct Utf8Step {
    std::size_t length = 1;
    bool valid = false;
};
Utf8Step utf8StepAt(std::string_view bytes, std::size_t at);

} // namespace corvane::common
