#pragma once

#include <corvane/v1/control.pb.h>

#include <optional>
#include <string>

namespace corvane::app {

namespace v1 = corvane::v1;

// The volume control's knob, caption and tooltip, in the transport bar and the player bar.
struct VolumeWords {
    struct Inputs {
        bool library = false;
        bool partPlaying = false;
        std::optional<std::string> name; // what is tuned
        bool sink = false;
        bool audioElsewhere = false;
        // The output device's name, as the lookup found it.
        std::optional<std::string> outputName;
    };
    static std::string caption(const Inputs& in);
    static std::string outputWords(const Inputs& in);
    // The sink's system-audio volume, else 1.
    static double shown(const std::optional<v1::Sink>& sink);
    // The device the sink plays through: its UID, empty for the default output.
    static std::string outputUID(const std::optional<v1::Sink>& sink);
};

} // namespace corvane::app
