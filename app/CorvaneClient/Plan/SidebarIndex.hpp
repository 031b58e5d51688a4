#pragma once

#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/Bookmarks.hpp"

#include <corvane/v1/common.pb.h>
#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::app {

// A band that results share rather than each holding a copy (a row band carries its whole plan);
// compared by value.
using SharedBand = std::shared_ptr<const Band>;
// Both none, or both bands of equal value.
bool sameBand(const SharedBand& a, const SharedBand& b);

// What a sidebar row or search result stands for.
struct SidebarRowKind {
    struct BandRow {
        SharedBand band; // never none
        friend bool operator==(const BandRow& a, const BandRow& b) { return sameBand(a.band, b.band); }
    };
    struct BookmarkRow {
        Bookmark bookmark;
        SharedBand row; // none outside every band
        friend bool operator==(const BookmarkRow& a, const BookmarkRow& b) {
            return a.bookmark == b.bookmark && sameBand(a.row, b.row);
        }
    };
    struct ChannelRow {
        PlanChannel channel;
        SharedBand row; // never none
        friend bool operator==(const ChannelRow& a, const ChannelRow& b) {
            return a.channel == b.channel && sameBand(a.row, b.row);
        }
    };
    std::variant<BandRow, BookmarkRow, ChannelRow> value;
    friend bool operator==(const SidebarRowKind&, const SidebarRowKind&) = default;
};

struct SidebarMatch {
    SidebarRowKind kind;
    bool disabled = false;
    std::optional<uint64_t> hz;
    std::string label;
    std::string rowName;

    // A band's id; a bookmark's id; a channel's band id, "/", channel id.
    std::string id() const;
    friend bool operator==(const SidebarMatch&, const SidebarMatch&) = default;
};

// Every sidebar band, plan channel and bookmark with the words that find it, the tuned row's first.
class SidebarIndex {
public:
    using Ranges = google::protobuf::RepeatedPtrField<corvane::v1::FrequencyRange>;

    SidebarIndex(const std::vector<Band>& bands, const std::vector<Bookmark>& bookmarks,
                 std::optional<uint64_t> tunedHz, const Ranges& ranges);

    // Entries with a key that begins with the query (trimmed, lower-cased); none for a blank query.
    std::vector<SidebarMatch> matches(std::string_view query) const;
    std::optional<SidebarMatch> firstTarget(std::string_view query) const;

    // Spaces and tabs trimmed at both ends, lower-cased in every locale alike.
    static std::string searchForm(std::string_view text);

private:
    // An entry's keys are keys_[firstKey, lastKey): one list for the whole index.
    struct Entry {
        SidebarMatch match;
        uint32_t firstKey = 0;
        uint32_t lastKey = 0;
    };
    std::vector<Entry> entries_;
    std::vector<std::string> keys_;
};

} // namespace corvane::app
