#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::app {

// The data parts of the views' accessibility identifiers.
struct ViewIdentifier {
    // Lower-cased; a to z and 0 to 9 stay, every run of anything else between two kept characters
    // becomes one "-"; a text with nothing kept is "_".
    static std::string slug(std::string_view text);
    // A slug that earlier rows already carry `earlier` times: "-" and earlier + 1 appended, so two
    // rows never share an identifier.
    static std::string numbered(std::string slug, size_t earlier);
    // The slug of a sweep hit's label, numbered among the hits of lower frequency with that slug.
    template <class Hit, class Hits> static std::string hitSlug(const Hit& hit, const Hits& among) {
        std::string own = slug(hit.label());
        size_t earlier = 0;
        for (const auto& other : among) {
            if (other.hz < hit.hz && slug(other.label()) == own) {
                ++earlier;
            }
        }
        return numbered(std::move(own), earlier);
    }
};

} // namespace corvane::app
