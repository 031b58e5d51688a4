#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

struct SweepHit;

// The data parts of the views' accessibility identifiers; the views put their dotted prefixes
// ("sidebar.hit.", "rail.hit.") in front.
struct ViewIdentifier {
    // Lower-cased; a to z and 0 to 9 stay, every run of anything else between two kept characters
    // becomes one "-"; a text with nothing kept is "_".
    static std::string slug(std::string_view text);
    // A slug that earlier rows already carry `earlier` times: "-" and earlier + 1 appended, so two
    // rows never share an identifier.
    static std::string numbered(std::string slug, size_t earlier);

    // A hit's slug, unique among the hits shown with it: the slug of its plan channel's name, else of
    // its frequency's words, with "-2", "-3"... after it for the hits above the lowest of that slug.
    // (Defined with the scan hits, in Readings/.)
    static std::string hitSlug(const SweepHit& hit, std::span<const SweepHit> shown);
    // Every hit's slug at once, in list order: each base is made once and ranked by frequency.
    static std::vector<std::string> hitSlugs(std::span<const SweepHit> hits);
    // The slug of a hit before it is numbered.
    static std::string hitBase(const SweepHit& hit);
};

} // namespace corvane::app
