/*
 * Turns view and tuning requests into changes of the session's state, and gathers what is held
 * about the tuned channel's recordings. Centring on the strongest peak ends in a retune, while
 * moving the view stores a new view centre and leaves the tuning alone. The kept parts are built
 * from the tuned manifests, so both cover just the manifests already in the map.
 */
#include "CorvaneClient/Readings/SpectrumFold.hpp"
#include "Session/AppSession.hpp"

#include <fmt/format.h>

#include <string>

namespace corvane::app {

void AppSession::clearMaxHold() {
    f_.spectrum->clearMaxHold();
    services_.log->log("spectrum", "max hold cleared");
}

void AppSession::centreOnStrongest() {
    // The whole capture is searched, not only the part the view shows.
    if (const auto cap = capture()) {
        if (const auto peak = SpectrumFold::strongest(f_.spectrum->latest, cap->center_hz(), cap->sample_rate())) {
            log("tune", "strongest peak " + std::to_string(peak->centerHz) + " Hz at " + fmt::format("{}", peak->db) +
                            " dBFS");
            tune(peak->centerHz, false);
            return;
        }
    }
    // Reached both when there is no capture and when the search finds no peak.
    setNotice(std::string("Nothing in the span is 15 dB above the floor"));
}

// The field is unsigned, so a negative centre is held at 0: -5000 would otherwise wrap to a huge
// frequency.
void AppSession::moveView(int64_t centreHz) {
    store(Field::viewCentreHz, f_.viewCentreHz, std::optional<uint64_t>(centreHz < 0 ? 0 : static_cast<uint64_t>(centreHz)));
}
void AppSession::showTuned() {
    const auto hz = tunedHz();
    if (!hz) {
        return;
    }
    store(Field::viewCentreHz, f_.viewCentreHz, std::optional<uint64_t>(*hz));
    services_.log->log("view", "back to the tuned channel at " + std::to_string(*hz) + " Hz");
}

// An id with no manifest in the map is skipped, so the result can be shorter than the list of
// tuned ids.
std::vector<RecordingManifest> AppSession::tunedManifests() const {
    std::vector<RecordingManifest> out;
    for (const std::string& id : tunedRecordingIDs()) {
        const auto it = f_.manifests.find(id);
        if (it != f_.manifests.end()) {
            out.push_back(it->second);
        }
    }
    return out;
}

std::vector<RecordingPart> AppSession::keptParts() const {
    std::vector<RecordingPart> out;
    for (const RecordingManifest& manifest : tunedManifests()) {
        out.insert(out.end(), manifest.parts.begin(), manifest.parts.end());
    }
    return out;
}

} // namespace corvane::app
