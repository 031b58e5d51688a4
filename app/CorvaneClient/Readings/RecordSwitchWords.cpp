/*
 * Puts together what the record switch shows from the tuned flag, the position passed in and the
 * optional job; without a job the texts are the fixed ones and the status ink keeps its tertiary
 * default.
 */
#include "CorvaneClient/Readings/RecordSwitchWords.hpp"

#include "CorvaneClient/Recordings/Recordings.hpp"

namespace corvane::app {

std::string RecordSwitchWords::stopTip(const std::string& jobID) {
    return "Stop recording " + jobID + " (Ctrl+R); its parts stay on disk";
}

RecordSwitchWords RecordSwitchWords::of(bool shownOn, bool tuned, const std::optional<corvane::v1::Job>& job,
                                        const RecordingManifest* manifest, const date::time_zone* zone) {
    RecordSwitchWords w;
    // Nothing tuned: nothing to record, whatever a stale click says.
    w.on = tuned && shownOn;
    w.enabled = tuned;
    if (job) {
        w.tooltip = stopTip(job->job_id());
        w.status = Recordings::statusLine(*job, manifest, zone);
        // A degraded job is the only state that turns the status line to the caution ink.
        w.statusInk = job->state() == corvane::v1::DEGRADED ? Ink::caution : Ink::tertiary;
    } else {
        w.tooltip = std::string(recordTip);
        w.status = std::string(explanation);
    }
    return w;
}

} // namespace corvane::app
