// What the inspector's record switch shows: its position, whether it can move, its tooltip and the
// status line under it.
#pragma once

#include "CorvaneClient/Recordings/RecordingManifest.hpp"

#include <corvane/v1/jobs.pb.h>

#include <optional>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace corvane::app {

struct RecordSwitchWords {
    enum class Ink { tertiary, caution };

    static constexpr std::string_view caption = "Record transmissions";
    static constexpr std::string_view recordTip = "Record this channel while its squelch is open (Ctrl+R). "
                                                  "The daemon keeps recording after the window closes.";
    static constexpr std::string_view explanation = "Each transmission becomes a part, cut at dead air.";
    static std::string stopTip(const std::string& jobID);

    bool on = false;
    bool enabled = false;
    std::string tooltip;
    std::string status;
    Ink statusInk = Ink::tertiary;

    // The position is the one the session computed for this drawing (a held click, else the job);
    // the tooltip and status follow the job alone, so they lag a click until the job shows up.
    static RecordSwitchWords of(bool shownOn, bool tuned, const std::optional<corvane::v1::Job>& job,
                                const RecordingManifest* manifest, const date::time_zone* zone);

    friend bool operator==(const RecordSwitchWords&, const RecordSwitchWords&) = default;
};

} // namespace corvane::app
