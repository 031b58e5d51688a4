/*
 * Converts between resource URI text and its parsed form. Parsing strips the scheme, splits the
 * rest at each slash and picks the kind from the first piece and the number of pieces; a part
 * number also goes through the strict integer reader. recordingURI builds the text for recordings,
 * and parse reads it back unchanged when the ID has no slash and the part is at least 1.
 */
#include "CorvaneServer/Recording/ResourceURI.hpp"

#include <charconv>
#include <vector>

namespace corvane::server {

namespace {

constexpr std::string_view scheme = "corv://";

// A decimal integer with at most one leading sign, in the signed 64-bit range.
std::optional<std::int64_t> decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1); // from_chars takes no "+" and must not see a second sign
    }
    // Demanding a digit here refuses an empty text, a lone sign and a doubled one such as "--1".
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // The end check refuses trailing text such as "12x"; the error covers values beyond 64 bits.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(INT64_MAX);
    // The negative side reaches one further than the positive. Negating while still unsigned lets
    // 2^63 become INT64_MIN without signed overflow.
    if (negative)
        return magnitude > max + 1 ? std::nullopt
                                   : std::optional<std::int64_t>(static_cast<std::int64_t>(0 - magnitude));
    return magnitude > max ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(magnitude));
}

} // namespace

std::optional<ResourceURI> ResourceURI::parse(std::string_view text) {
    if (!text.starts_with(scheme))
        return std::nullopt;
    text.remove_prefix(scheme.size());
    std::vector<std::string_view> pieces;
    // Empty pieces are kept: "recordings/" yields an empty ID, while "recordings/a/" yields three
    // pieces and fails on its empty part.
    for (std::size_t start = 0;;) {
        const auto slash = text.find('/', start);
        pieces.push_back(
            text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    if (pieces.size() == 2 && pieces[0] == "recordings")
        return ResourceURI{Kind::recording, std::string(pieces[1]), std::nullopt};
    if (pieces.size() == 3 && pieces[0] == "recordings") {
        // "3" and "+3" both give part 3; "0" and "-1" are refused.
        const auto part = decimal(pieces[2]);
        if (!part || *part < 1)
            return std::nullopt;
        return ResourceURI{Kind::recording, std::string(pieces[1]), part};
    }
    if (pieces.size() == 2 && pieces[0] == "records")
        return ResourceURI{Kind::records, std::string(pieces[1]), std::nullopt};
    if (pieces.size() == 2 && pieces[0] == "scans")
        return ResourceURI{Kind::scan, std::string(pieces[1]), std::nullopt};
    return std::nullopt;
}

std::string recordingURI(std::string_view jobID, std::optional<std::int64_t> part) {
    std::string uri = "corv://recordings/" + std::string(jobID);
    if (part)
        uri += "/" + std::to_string(*part);
    return uri;
}

} // namespace corvane::server
