#pragma once

#include "CorvaneClient/Bands.hpp"
#include "CorvaneClient/Bookmarks.hpp"

#include <corvane/v1/common.pb.h>
#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::app {

// What a sidebar row or search result stands for.
struct SidebarRowKind {
    struct BandRow {
        Band band;
        friend bool operator==(const BandRow&, const BandRow&) = default;
    };
    struct BookmarkRow {
        Bookmark bookmark;
        std::optional<Band> row; // none outside every band
        friend bool operator==(const BookmarkRow&, const BookmarkRow&) = default;
    };
    struct ChannelRow {
        PlanChannel channel;
        Band row;
        friend bool operator==(const ChannelRow&, const ChannelRow&) = default;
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
    struct Entry {
        SidebarMatch match;
        std::vector<std::string> keys;
    };
    std::vector<Entry> entries_;
};

} // namespace corvane::app
