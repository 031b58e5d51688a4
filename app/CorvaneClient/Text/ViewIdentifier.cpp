/*
 * Makes the text parts of identifiers: a slug from a text, and a number for repeats.
 */
#include "CorvaneClient/Text/ViewIdentifier.hpp"

#include "CorvaneClient/Text/TextCase.hpp"

namespace corvane::app {

std::string ViewIdentifier::slug(std::string_view text) {
    const std::string lower = lowerCased(text);
    std::string out;
    bool gap = false;
    for (const char c : lower) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            // The dash waits for the next kept character, so none stands at either end: " Band 5!"
            // gives "band-5".
            if (gap && !out.empty()) {
                out.push_back('-');
            }
            gap = false;
            out.push_back(c);
        } else {
            gap = true;
        }
    }
    return out.empty() ? "_" : out;
}

std::string ViewIdentifier::numbered(std::string slug, size_t earlier) {
    return earlier == 0 ? slug : slug + "-" + std::to_string(earlier + 1);
}

} // namespace corvane::app
