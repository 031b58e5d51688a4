/*
 * Turns the tuned and playing state into the volume control's texts, and reads the volume and
 * device UID out of a sink message. Nothing is stored between calls, so an answer depends on the
 * arguments alone. In the two text functions the order of the tests is the rule: a playing part is
 * considered before the sink.
 */
#include "CorvaneClient/Readings/VolumeWords.hpp"

namespace corvane::app {

std::string VolumeWords::caption(const Inputs& in) {
    if (in.library && in.partPlaying) {
        return "live radio held while this plays";
    }
    if (!in.name) {
        return "not playing";
    }
    if (in.partPlaying) {
        return "playing a part · " + *in.name + " held";
    }
    if (in.library && in.sink) {
        return *in.name + " · live";
    }
    if (in.sink || in.audioElsewhere) {
        return "playing " + *in.name;
    }
    return "muted · " + *in.name;
}

std::string VolumeWords::outputWords(const Inputs& in) {
    if (in.partPlaying) {
        return "Playing through the daemon's output";
    }
    if (!in.sink) {
        return "Muted: the channel has no audio sink";
    }
    return "Playing through " + in.outputName.value_or("the daemon's output");
}

double VolumeWords::shown(const std::optional<v1::Sink>& sink) {
    // Presence is tested at both levels, so a sink set to volume 0 shows 0 and not the fallback 1.
    if (sink && sink->has_system_audio() && sink->system_audio().has_volume()) {
        return sink->system_audio().volume();
    }
    return 1.0;
}

std::string VolumeWords::outputUID(const std::optional<v1::Sink>& sink) {
    return sink && sink->has_system_audio() ? sink->system_audio().audio_device_uid() : std::string();
}

} // namespace corvane::app
