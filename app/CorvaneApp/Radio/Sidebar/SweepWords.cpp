/*
 * Turns successive sweep states into at most one message per change of phase. Each call to told()
 * compares the sweep's phase with the one kept from the call before, and replaces that memory
 * before any early return, so a silent call still counts. The words for an end are gathered from
 * the sidebar's lines, which must already be made for the same sweep state.
 */
#include "Radio/Sidebar/SweepWords.hpp"

namespace corvane::app {

SweepWords::Phase SweepWords::phaseOf(const std::optional<SweepState>& sweep) {
    if (!sweep) {
        return Phase::none;
    }
    if (!sweep->outcome) {
        return Phase::running;
    }
    // The numbers are positions in the outcome's variant, so reordering its alternatives would
    // change the phases without a compile error.
    switch (sweep->outcome->value.index()) {
    case 0:
        return Phase::running;
    case 1:
        return Phase::found;
    case 2:
        return Phase::empty;
    case 3:
        return Phase::failed;
    default:
        return Phase::cancelled;
    }
}

std::optional<std::string> SweepWords::told(const std::optional<SweepState>& sweep,
                                            const std::vector<SidebarLine>& lines) {
    const Phase now = phaseOf(sweep);
    const std::optional<Phase> before = std::exchange(phase_, now);
    // A sweep put away has no row left to name, so the band remembered from the last call is used
    // for "stopped".
    const std::string band = sweep ? sweep->row.name : band_;
    band_ = band;
    if (!before || *before == now) {
        return std::nullopt;
    }
    if (now == Phase::running) {
        return "Sweeping " + band + "\u2026";
    }
    if (now == Phase::cancelled) {
        // Told once listening is back, as the sweep is put away.
        return std::nullopt;
    }
    if (now == Phase::none) {
        if (*before == Phase::running || *before == Phase::cancelled) {
            return "Sweep of " + band + " stopped; listening comes back where it was";
        }
        // A kept result dropped: nothing the person did.
        return std::nullopt;
    }
    // An end is told only straight from running; a finished sweep that first appears after no
    // sweep stays silent.
    if (*before != Phase::running) {
        return std::nullopt;
    }
    // The lines under the band's Scan row: its hits, then what the sweep says of itself.
    const std::string scanID = "sidebar.band." + sweep->row.id() + ".scan";
    std::vector<std::string> hits;
    std::vector<std::string> sayings;
    bool under = false;
    for (const SidebarLine& l : lines) {
        if (l.id == scanID) {
            under = true;
            continue;
        }
        if (!under) {
            continue;
        }
        if (l.kind == SidebarLine::Kind::hit) {
            hits.push_back(l.title + (l.trailing.empty() ? "" : " " + l.trailing));
        } else if (l.kind == SidebarLine::Kind::sweepLine) {
            sayings.push_back(l.title);
        } else if (l.kind != SidebarLine::Kind::channels) {
            // The first line of any other kind ends this band's block, so later bands' lines are
            // not read.
            break;
        }
    }
    std::string words;
    if (!hits.empty()) {
        words = band + ": " + std::to_string(hits.size()) + " found, ";
        for (size_t i = 0; i < hits.size(); ++i) {
            words += (i == 0 ? "" : ", ") + hits[i];
        }
    }
    for (const std::string& s : sayings) {
        words += (words.empty() ? "" : ". ") + s;
    }
    // Without a Scan row among the lines nothing is told, and the phase has already moved on, so a
    // later call does not make up for it.
    return words.empty() ? std::optional<std::string>() : std::optional(words);
}

} // namespace corvane::app
