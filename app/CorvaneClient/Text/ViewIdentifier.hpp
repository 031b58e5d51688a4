#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

// The data parts of the views' accessibility identifiers.
struct ViewIdentifier {
    // Lower-cased; a to z and 0 to 9 stay, every run of anything else between two kept characters
    // becomes one "-"; a text with nothing kept is "_".
    static std::string slug(std::string_view text);
};

} // namespace corvane::app
