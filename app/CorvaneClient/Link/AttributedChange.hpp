#pragma once

#include <corvane/v1/control.pb.h>

#include <cstdint>
#include <optional>
#include <variant>

namespace corvane::app {

// Who last changed an object the mirror shows, and what the change was.
struct AttributedChange {
    struct CaptureChange {
        corvane::v1::Capture before;
        corvane::v1::Capture after;
    };
    struct ChannelChange {
        corvane::v1::Channel before;
        corvane::v1::Channel after;
    };
    // The channel as the event that first showed it carried it.
    struct Made {
        corvane::v1::Channel channel;
    };
    using Object = std::variant<CaptureChange, ChannelChange, Made>;

    corvane::v1::ClientInfo causedBy;
    std::uint64_t seq = 0;
    Object object;

    // Whether the change's result is still what the mirror shows for this channel and its capture.
    bool isCurrent(const corvane::v1::Channel& channel,
                   const std::optional<corvane::v1::Capture>& capture) const;

    friend bool operator==(const AttributedChange& a, const AttributedChange& b);
};

// A squelch level moved: exactly one side NaN, or two numbers that differ.
bool squelchMoved(double before, double after);

// Element name, dB value and auto flag, element by element.
bool gainsEqual(const corvane::v1::Capture& a, const corvane::v1::Capture& b);

} // namespace corvane::app
