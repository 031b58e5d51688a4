/*
 * Builds the sidebar as one flat list of lines from a single Inputs value. With a filter query the
 * list holds only the matches; without one, numberBookmarks first groups the bookmarks and files
 * them by row, then spine walks the bands and section adds what an open band shows: scan,
 * channels, sweep results and bookmarks. Lines are appended to Builder::out in display order.
 * rowKey ties a bookmark to its row, so its result has to agree with the band ids that section
 * looks up.
 */
#include "CorvaneClient/Readings/SidebarLines.hpp"

#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/OutOfRangeFold.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "CorvaneClient/Readings/SquelchWords.hpp"
#include "CorvaneClient/Recordings/Recordings.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/FixedText.hpp"
#include "CorvaneClient/Text/Frequency.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>

namespace corvane::app {

namespace {

using Line = SidebarLine;
using Kind = SidebarLine::Kind;

// Numbers the identifiers that would collide: the second row with a slug gets "-2", and so on.
class Slugs {
public:
    // The count goes by slug and takes no notice of the prefix, so each kind of identifier needs
    // its own Slugs.
    std::string take(const std::string& prefix, const std::string& text) {
        const std::string slug = ViewIdentifier::slug(text);
        return prefix + ViewIdentifier::numbered(slug, seen_[slug]++);
    }

private:
    std::unordered_map<std::string, size_t> seen_;
};

// A level just below zero can round to "-0"; the sign is dropped so that the line reads 0 dB.
std::string levelText(double snr) {
    std::string text = fixedText(snr, 0);
    return text == "-0" ? "0" : text;
}

// Working state of one build call. It holds the inputs by reference, and byRow points into groups,
// so it must not outlive the inputs, and groups must not change size once numberBookmarks has
// filled byRow.
struct Builder {
    const SidebarLines::Inputs& in;
    std::vector<Line> out;
    // Every bookmark grouped once, in the order the frequencies first appear; each group's
    // identifier, numbered over every group by frequency, then id; each row's groups.
    std::vector<BookmarkGroup> groups;
    std::vector<std::string> groupIDs;
    std::map<std::string, std::vector<const BookmarkGroup*>> byRow;

    // True for the sweep's row whether the sweep is running or over; sweepingOf narrows it to one
    // under way.
    bool sweepOf(const Band& band) const { return in.sweepRowID && *in.sweepRowID == band.id(); }
    bool sweepingOf(const Band& band) const { return in.sweeping && sweepOf(band); }

    void numberBookmarks() {
        groups = BookmarkGroup::grouped(in.marks());
        std::vector<size_t> order(groups.size());
        std::iota(order.begin(), order.end(), size_t{0});
        // Sorts indices, so groups keeps its own order while the numbering goes by frequency. Of
        // two groups named Club, first one at 146 MHz and then one at 145 MHz, the 146 MHz one
        // gets the suffix, and reordering the bookmarks does not swap the two identifiers.
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const BookmarkGroup& x = groups[a];
            const BookmarkGroup& y = groups[b];
            return x.hz() != y.hz() ? x.hz() < y.hz() : x.id() < y.id();
        });
        groupIDs.resize(groups.size());
        Slugs slugs;
        for (size_t i : order) {
            groupIDs[i] = slugs.take("sidebar.bookmark.", groups[i].lead().Name);
        }
        // A group's bookmarks share one frequency, so one row.
        for (const BookmarkGroup& g : groups) {
            byRow[SidebarLines::rowKey(g.hz(), *in.plan)].push_back(&g);
        }
    }

    void bookmarkRows(const std::vector<const BookmarkGroup*>& rowGroups, bool raised) {
        for (const BookmarkGroup* group : in.sort.ordered(rowGroups)) {
            const BookmarkGroup& g = *group;
            const Bookmark& lead = g.lead();
            Line l;
            l.kind = Kind::bookmark;
            // The distance from the start of groups is the group's index, which groupIDs shares.
            // This needs ordered to hand back the same pointers it was given, not pointers to
            // copies.
            l.id = groupIDs[static_cast<size_t>(group - groups.data())];
            l.raised = raised;
            l.title = lead.Name;
            l.count = g.countWords();
            if (l.count) {
                l.countTooltip = "Other bookmarks share this frequency; the inspector lists them";
            }
            // Selection goes by frequency alone, so the line stays selected when the mode or width
            // is changed; bookmarkModified counts only on that line.
            l.selected = in.tunedHz && *in.tunedHz == lead.Hz;
            l.modified = l.selected && in.bookmarkModified;
            // One bookmark with an active job marks the whole group. Bookmarks on one frequency
            // can differ in mode, so each is looked up with its own; a mode name that is not known
            // is looked up as unspecified.
            for (const Bookmark& b : g.entries()) {
                const auto mode = DemodMode::named(b.Mode).value_or(v1::DEMOD_MODE_UNSPECIFIED);
                if (Recordings::activeJob(in.jobs, b.Hz, mode)) {
                    l.recording = true;
                    break;
                }
            }
            if (l.recording) {
                l.recordingTooltip = "Recording " + lead.Name + " while its squelch is open";
            }
            // The changed mark takes the place of the row label or frequency, and the line then
            // has no trailing tooltip.
            if (l.modified) {
                l.trailing = "changed";
            } else {
                l.trailing = Plans::rowLabel(lead.Hz, *in.plan).value_or(FrequencyEntry::fieldParts(lead.Hz).major);
                l.trailingTooltip = BookmarkNaming::frequencyWords(lead.Hz);
            }
            l.editing = in.editingBookmarkID && *in.editingBookmarkID == lead.ID;
            l.menu = SidebarLines::bookmarkMenu(lead, g.isMerged(), l.selected, in.bookmarkModified, in.tunedHz);
            l.bookmark = lead;
            out.push_back(std::move(l));
        }
    }

    void sweepLine(const std::string& text, Line::Ink ink) {
        Line l;
        l.kind = Kind::sweepLine;
        l.raised = true;
        l.title = text;
        l.ink = ink;
        out.push_back(std::move(l));
    }

    void sweepResults(const Band& band) {
        // An outcome is shown only under the band it was swept for.
        if (!sweepOf(band) || !in.sweepOutcome) {
            return;
        }
        const auto& outcome = in.sweepOutcome->value;
        if (const auto* running = std::get_if<SweepOutcome::Running>(&outcome)) {
            sweepLine(running->progress.words(band), Line::Ink::faint);
        } else if (const auto* found = std::get_if<SweepOutcome::Found>(&outcome)) {
            for (const SweepHit& hit : found->result.hits) {
                Line l;
                l.kind = Kind::hit;
                l.id = "sidebar.hit." + ViewIdentifier::hitSlug(hit, found->result.hits);
                l.raised = true;
                l.title = hit.label();
                l.trailing = levelText(hit.snrDb) + " dB";
                l.tooltip = BookmarkNaming::frequencyWords(hit.hz) + " · " + levelText(hit.snrDb) +
                            " dB over the floor · heard in " + std::to_string(hit.looks) + " of " +
                            std::to_string(hit.looksPossible) + " looks";
                l.trailingTooltip = "Bookmark " + hit.label();
                l.hit = hit;
                out.push_back(std::move(l));
            }
            if (const auto words = found->result.coverageWords(band, *in.plan)) {
                sweepLine(*words, Line::Ink::faintest);
            }
        } else if (const auto* empty = std::get_if<SweepOutcome::Empty>(&outcome)) {
            sweepLine(SweepResult::emptyWords, Line::Ink::faintest);
            if (const auto words = empty->result.coverageWords(band, *in.plan)) {
                sweepLine(*words, Line::Ink::faintest);
            }
        } else if (const auto* failed = std::get_if<SweepOutcome::Failed>(&outcome)) {
            sweepLine(failed->detail, Line::Ink::caution);
        }
    }

    void section(const Band& band) {
        const auto why = SidebarLines::why(band, in.ranges);
        Line row;
        row.kind = Kind::band;
        row.id = "sidebar.band." + band.id();
        // A reason for being out of range disables the row, its menu item and its scan and
        // channels lines, and serves as the tooltip of those lines. The row can still be expanded.
        row.enabled = !why;
        row.title = band.name;
        row.trailing = band.modeWord();
        row.tooltip = why.value_or("");
        row.selected = in.tunedRowID && *in.tunedRowID == band.id();
        // An empty isExpanded counts as closed for every band.
        row.expanded = in.isExpanded && in.isExpanded(band);
        row.raised = row.expanded;
        row.chevronTooltip = row.expanded ? "Close " + band.name : "Open " + band.name + " without tuning it";
        row.menu = {{sweepingOf(band) ? "Stop" : "Scan band", Line::MenuAction::scanBand, !why, false}};
        if (row.expanded) {
            std::optional<std::string> squelch;
            // The squelch belongs to the tuned channel, so only the tuned row gets it; other open
            // rows show their range and width alone.
            if (row.selected && in.channel) {
                squelch = SquelchWords::shortWords(in.channel->squelch_db(),
                                                   in.channel->squelch_source() == v1::SQUELCH_AUTO);
            }
            row.details = SidebarLines::detailForms(band, squelch);
        }
        row.band = band;
        // Copied because row is moved from on the next line.
        const bool expanded = row.expanded;
        out.push_back(std::move(row));
        // A closed band ends here, which also hides its sweep results and bookmarks.
        if (!expanded) {
            return;
        }
        const bool running = sweepingOf(band);
        Line scan;
        scan.kind = Kind::scan;
        scan.id = "sidebar.band." + band.id() + ".scan";
        scan.enabled = !why;
        scan.raised = true;
        scan.title = running ? "Stop" : "Scan band";
        scan.active = running;
        scan.tooltip = why ? *why
                       : running
                           ? "Stop the sweep; listening comes back where it was"
                           : "Sweep " + band.name +
                                 " for what is on the air now. The radio is taken for a few seconds and the audio "
                                 "stops meanwhile.";
        scan.band = band;
        out.push_back(std::move(scan));
        // A band with no planned channels has nothing to pick, so the line is left out.
        if (!band.plan(*in.plan).empty()) {
            Line channels;
            channels.kind = Kind::channels;
            channels.id = "sidebar.band." + band.id() + ".channels";
            channels.enabled = !why;
            channels.raised = true;
            channels.title = "Channels";
            channels.active = in.pickerBandID && *in.pickerBandID == band.id();
            channels.opens = true;
            channels.tooltip = why ? *why : "The " + band.name + " plan: pick a channel by name";
            channels.band = band;
            out.push_back(std::move(channels));
        }
        sweepResults(band);
        const auto it = byRow.find(band.id());
        if (it != byRow.end()) {
            bookmarkRows(it->second, true);
        }
    }

    void spine() {
        const auto fold = OutOfRangeFold::make(in.rows, in.ranges);
        std::set<std::string> folded;
        if (fold) {
            Line l;
            l.kind = Kind::outOfRange;
            l.id = "sidebar.outofrange";
            l.title = fold->words;
            l.expanded = in.outOfRangeExpanded;
            l.tooltip = l.expanded ? "Hide them" : "Show them; they lie " + fold->side;
            out.push_back(std::move(l));
            for (const Band& b : fold->bands) {
                // Noted even while the fold is closed, so that the loop below does not list the
                // band again outside it.
                folded.insert(b.id());
                if (in.outOfRangeExpanded) {
                    section(b);
                }
            }
        }
        for (const Band& b : in.rows) {
            if (!folded.contains(b.id())) {
                section(b);
            }
        }
        // rowKey gives the empty string for a frequency outside the plan, so these are the
        // bookmarks with no band row. Their lines are not raised, as they stand under a plain
        // header and not in an open band.
        const auto other = byRow.find("");
        if (other != byRow.end() && !other->second.empty()) {
            Line header;
            header.kind = Kind::otherHeader;
            header.title = "Other";
            out.push_back(std::move(header));
            bookmarkRows(other->second, false);
        }
    }

    void matches() {
        const SidebarIndex index(*in.plan, in.marks(), in.tunedHz, in.ranges);
        auto found = index.matches(in.filterQuery);
        if (found.empty()) {
            Line l;
            l.kind = Kind::noMatches;
            l.title = "No matches for “" + in.filterQuery + "”.";
            out.push_back(std::move(l));
            return;
        }
        // Numbering starts afresh for each build and follows the order of the results, so a suffix
        // holds only for this list.
        Slugs slugs;
        out.reserve(found.size());
        for (SidebarMatch& m : found) {
            Line l;
            l.kind = Kind::match;
            l.id = slugs.take("sidebar.match.", m.id());
            l.enabled = !m.disabled;
            l.title = m.label;
            l.trailing = m.rowName;
            l.tooltip = m.hz ? BookmarkNaming::frequencyWords(*m.hz) : std::string();
            // Moved last, since the lines above still read m.
            l.match = std::move(m);
            out.push_back(std::move(l));
        }
    }
};

} // namespace

// The key is the band's group when it has one, else the band itself, so bookmarks in a grouped
// band land on the group's row. It is empty when no band of the plan holds hz.
std::string SidebarLines::rowKey(uint64_t hz, const std::vector<Band>& plan) {
    const Band* band = Bands::band(hz, plan);
    if (!band) {
        return "";
    }
    const Band* group = Bands::group(*band, plan);
    return group ? group->id() : band->id();
}

std::optional<std::string> SidebarLines::why(const Band& band, const Ranges& ranges) {
    const auto words = Bands::outOfRangeWords(band, ranges);
    if (!words) {
        return std::nullopt;
    }
    return band.name + " is " + *words;
}

// Gives the same details in three forms, longest first: spaced range with width, tight range with
// width, tight range without width. The squelch, when there is one, ends all three, so it is kept
// even in the shortest.
std::vector<std::string> SidebarLines::detailForms(const Band& band, const std::optional<std::string>& squelch) {
    const std::string lo = Frequency::mhz(band.minHz);
    const std::string hi = Frequency::mhz(band.maxHz);
    const std::string width = Frequency::width(band.bandwidthHz);
    const std::string tail = squelch ? " · " + *squelch : std::string();
    return {lo + " – " + hi + " MHz · " + width + tail, lo + "–" + hi + " MHz · " + width + tail,
            lo + "–" + hi + " MHz" + tail};
}

std::vector<SidebarLine::MenuItem> SidebarLines::bookmarkMenu(const Bookmark& lead, bool merged, bool selected,
                                                              bool modified, std::optional<uint64_t> tunedHz) {
    using A = SidebarLine::MenuAction;
    std::vector<SidebarLine::MenuItem> items = {{"Tune", A::tune}, {"Rename", A::rename}};
    // Saving is offered only where something differs: on the tuned bookmark after a change.
    if (selected && modified) {
        items.push_back({"Save mode and width", A::saveModeAndWidth});
    }
    // Replacing a frequency with itself would change nothing, so the item appears only while
    // another one is tuned.
    if (tunedHz && *tunedHz != lead.Hz) {
        items.push_back({"Replace with " + BookmarkNaming::frequencyWords(*tunedHz), A::replace});
    }
    // A merged line stands for more than one bookmark, so the item names the one it is about.
    items.push_back({merged ? "Remove " + lead.Name : "Remove", A::remove, true, true});
    return items;
}

std::vector<SidebarLine> SidebarLines::build(const Inputs& in) {
    Builder b{in, {}, {}, {}, {}};
    if (!in.filterQuery.empty()) {
        b.matches();
        // A member is not moved from implicitly on return, so std::move spares a copy of the
        // lines.
        return std::move(b.out);
    }
    // Has to come before spine, which reads byRow and groupIDs.
    b.numberBookmarks();
    b.spine();
    return std::move(b.out);
}

} // namespace corvane::app
