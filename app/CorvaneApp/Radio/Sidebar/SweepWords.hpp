#pragma once

#include "CorvaneClient/Readings/SidebarLines.hpp"
#include "Session/SessionTypes.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// What a band sweep's start, stop and end say, in the words the sidebar shows for it. A sweep's
// progress says nothing new: only a change of phase is told.
class SweepWords {
public:
    // The words for what the sweep did since the last call, given the lines the sidebar now shows;
    // none when its phase is the same. The first call only takes note.
    std::optional<std::string> told(const std::optional<SweepState>& sweep,
                                    const std::vector<SidebarLine>& lines);

private:
    enum class Phase { none, running, found, empty, failed, cancelled };
    static Phase phaseOf(const std::optional<SweepState>& sweep);
    std::optional<Phase> phase_;
    std::string band_;
};

} // namespace corvane::app
