/*
 * Turns imported rows into bookmarks, keeps them in a store and sorts each outcome into added,
 * updated or skipped, with helpers that name a nameless row and derive a tag from a path.
 */
#include "pkg/chirp/Apply.hpp"

#include "pkg/bandplan/Lookup.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

namespace corvane::tools::chirp {

Result Apply(bookmarks::Store& store, const std::vector<Row>& rows, const std::string& tag) {
    Result result;
    for (const Row& row : rows) {
        bookmarks::Bookmark b;
        // The store refuses a blank name, so the frequency supplies one.
        b.Name = TrimSpace(row.Name).empty() ? NameFor(row.Hz) : row.Name;
        b.Hz = row.Hz;
        b.Mode = v1::DemodMode_Name(row.Mode);
        b.BandwidthHz = row.BandwidthHz;
        b.Tone = row.Tone;
        b.Note = row.Note;
        b.OffsetHz = row.OffsetHz;
        b.Duplex = row.Duplex;
        if (!tag.empty()) {
            b.Tags = {tag};
        }
        auto kept = store.Keep(std::move(b));
        if (!kept) {
            result.Skipped.push_back({row.Line, kept.error().message()});
        } else if (kept->replaced) {
            result.Updated.push_back(std::move(kept->bookmark));
        } else {
            result.Added.push_back(std::move(kept->bookmark));
        }
    }
    return result;
}

std::string NameFor(uint64_t hz) {
    if (auto hit = bandplan::ChannelAt(hz)) {
        return hit->channel.Name;
    }
    return units::FormatFrequency(hz);
}

std::string Tag(std::string_view path) {
    // Trailing slashes go first, or the base name would come out empty. A lone / stays.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos && path.size() > 1) {
        path.remove_prefix(slash + 1);
    }
    // Only the last extension goes: club.2m.csv gives club.2m. A name like .csv gives an empty
    // tag, and Apply then adds none.
    if (const auto dot = path.rfind('.'); dot != std::string_view::npos) {
        path = path.substr(0, dot);
    }
    return std::string(path);
}

} // namespace corvane::tools::chirp
