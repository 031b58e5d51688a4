#pragma once

#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "CorvaneClient/Plan/SubAudibleTone.hpp"

#include <corvane/v1/control.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// The identity block's texts: what is tuned, in the order the block shows it.
struct IdentityWords {
    static constexpr const char* noChannel = "No channel";
    static constexpr const char* pickSomething = "Pick a band, or click the waterfall, to hear something";
    static constexpr const char* nameThisFrequency = "Name this frequency; the name is kept as a bookmark";
    static constexpr const char* renameBookmark = "Rename the bookmark";

    // The bookmark's name, else the band's, else "No channel" with nothing tuned, else the
    // frequency in words.
    static std::string title(const std::optional<std::string>& bookmarkName,
                             const std::optional<std::string>& bandName, std::optional<uint64_t> hz);
    // "446.1625 MHz · NFM 12.5 kHz · bookmarked"; the pick hint without a frequency or a channel.
    static std::string detail(std::optional<uint64_t> hz, const corvane::v1::Channel* channel,
                              bool bookmarked);
    // The tags joined by " · ", a single blank (a line that keeps its height) without any.
    static std::string tags(const std::vector<std::string>& tags);
    static std::string renameTip(bool bookmarked) { return bookmarked ? renameBookmark : nameThisFrequency; }

    // The heard-tone column beside a bookmark's tone: "heard PL 100.0", "on air DCS 023"; a blank
    // when it shows nothing, so the row keeps its width and baseline.
    static std::string heard(bool showsHeard, bool onAir, const std::optional<SubAudibleTone>& tone);

    // "inspector.entry.<slug>" for each entry in order; a slug met before is numbered ("-2", "-3")
    // so no two entries of one frequency share an identifier.
    static std::vector<std::string> entryIdentifiers(const std::vector<Bookmark>& entries);
};

} // namespace corvane::app
