#pragma once

#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/BookmarkSort.hpp"
#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "CorvaneClient/Plan/SidebarIndex.hpp"
#include "CorvaneClient/Readings/Sweep.hpp"

#include <corvane/v1/control.pb.h>
#include <corvane/v1/jobs.pb.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// The sidebar as one flat list: every line it shows, in order, with its identifier, whether it
// acts, its texts and what a click on it acts on. Built afresh when a field it reads changes.
struct SidebarLine {
    enum class Kind { band, outOfRange, scan, channels, sweepLine, hit, otherHeader, bookmark, noMatches, match };
    enum class Ink { faint, faintest, caution };
    enum class MenuAction { tune, rename, saveModeAndWidth, replace, remove, scanBand };
    struct MenuItem {
        std::string title;
        MenuAction action;
        bool enabled = true;
        bool destructive = false;
        friend bool operator==(const MenuItem&, const MenuItem&) = default;
    };

    Kind kind = Kind::band;
    std::string id;       // the objectName; empty for a line nobody names
    bool enabled = true;  // a disabled line paints so and ignores its own click
    bool raised = false;  // inside an open band section
    std::string title;    // name, action title, line text, hit label, fold words
    std::string trailing; // mode word, level, frequency label or "changed", row name
    std::string tooltip;
    // The band's detail line, long form first; empty while closed.
    std::vector<std::string> details;
    std::optional<std::string> count;
    bool selected = false;
    bool expanded = false;
    bool active = false;
    bool opens = false;
    bool recording = false;
    bool modified = false;
    bool editing = false;
    Ink ink = Ink::faint;
    std::string chevronTooltip; // band rows
    std::string countTooltip;
    std::string recordingTooltip;
    std::string trailingTooltip;
    std::vector<MenuItem> menu;

    // What the line acts on.
    std::optional<Band> band;
    std::optional<Bookmark> bookmark; // a group's lead
    std::optional<SweepHit> hit;
    std::optional<SidebarMatch> match;

    friend bool operator==(const SidebarLine&, const SidebarLine&) = default;
};

struct SidebarLines {
    using Ranges = google::protobuf::RepeatedPtrField<corvane::v1::FrequencyRange>;
    struct Inputs {
        std::vector<Band> rows;                // the sidebar's rows, in plan order
        const std::vector<Band>* plan;         // the built-in plan
        std::vector<Bookmark> bookmarks;       // in frequency order
        // The store's own list, read in place of bookmarks when set: a view need not copy it.
        const std::vector<Bookmark>* listed = nullptr;
        Ranges ranges;
        std::optional<std::string> tunedRowID;
        std::function<bool(const Band&)> isExpanded;
        std::optional<v1::Channel> channel;
        std::optional<uint64_t> tunedHz;
        bool bookmarkModified = false;
        bool sweeping = false;
        std::optional<std::string> sweepRowID;
        std::optional<SweepOutcome> sweepOutcome;
        bool outOfRangeExpanded = false;
        BookmarkSort sort = BookmarkSort::frequency;
        std::string filterQuery;
        std::vector<v1::Job> jobs;
        std::optional<std::string> pickerBandID;
        std::optional<std::string> editingBookmarkID;

        const std::vector<Bookmark>& marks() const { return listed ? *listed : bookmarks; }
    };

    static std::vector<SidebarLine> build(const Inputs& in);

    // The row key of a bookmark: its band's group's id, else its band's, else empty.
    static std::string rowKey(uint64_t hz, const std::vector<Band>& plan);
    // "<name> is below what this radio tunes (…)", none for a band it reaches.
    static std::optional<std::string> why(const Band& band, const Ranges& ranges);
    // Long, medium and short forms of an open band's detail line.
    static std::vector<std::string> detailForms(const Band& band, const std::optional<std::string>& squelch);
    // "Tune", "Rename", … for a group's lead, as the row's menu offers them.
    static std::vector<SidebarLine::MenuItem> bookmarkMenu(const Bookmark& lead, bool merged, bool selected,
                                                           bool modified, std::optional<uint64_t> tunedHz);
};

} // namespace corvane::app
