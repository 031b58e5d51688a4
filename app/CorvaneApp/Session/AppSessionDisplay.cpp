#include "Session/AppSession.hpp"

#include <string>

namespace corvane::app {

void AppSession::clearMaxHold() {
    f_.spectrum->clearMaxHold();
    services_.log->log("spectrum", "max hold cleared");
}

void AppSession::showTuned() {
    const auto hz = tunedHz();
    if (!hz) {
        return;
    }
    store(Field::viewCentreHz, f_.viewCentreHz, std::optional<uint64_t>(*hz));
    services_.log->log("view", "back to the tuned channel at " + std::to_string(*hz) + " Hz");
}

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
