#pragma once

#include <cstdint>
#include <vector>

namespace corvane::server {

// When a squelch-gated recording opens and closes parts, where its held audio is faded in or
// silenced, and when its quiet limit ends it. A plain value without side effects: every operation
// takes a capture sample index and answers the actions to carry out, in order.
class RecordGateMachine {
public:
    struct Action {
        enum class Kind : std::uint8_t {
            openPart,      // open a part at `sample` (no earlier than the recording's or pre-roll's start)
            fadeIn,        // fade the held audio in from the opening at `sample`
            squelchOpened, // note an opening at `sample`
            silenceTail,   // silence the held tail before the closing at `sample`
            squelchClosed, // note the closing at `sample`
            closePart,     // close the part at `sample`, or at the newest sample when that is earlier
            quiet,         // the quiet limit passed: the recording ends
        };
        Kind kind = Kind::quiet;
        std::uint64_t sample = 0;
        friend bool operator==(const Action&, const Action&) = default;
    };
    using Actions = std::vector<Action>;

    RecordGateMachine() = default;
    // Lengths in capture samples; quietSamples 0 means no quiet limit.
    RecordGateMachine(std::uint64_t preRollSamples, std::uint64_t hangSamples, std::uint64_t quietSamples);

    // The recording's first sample is known.
    Actions begin(std::uint64_t at);
    // The squelch is already open where the recording starts: no pre-roll, no fade.
    Actions openWithoutFade(std::uint64_t at);
    Actions squelchChanged(bool open, std::uint64_t at);
    // Audio has arrived up to `to`.
    Actions advance(std::uint64_t to);
    // The channel left its capture (or the capture stopped delivering) at `at`.
    Actions coverageLost(std::uint64_t at);
    // The recording ends at `at`; works also when already finished.
    Actions finish(std::uint64_t at);

    bool isOpen() const noexcept { return state_ == State::open; }
    bool isClosed() const noexcept { return state_ == State::closed; }
    bool finished() const noexcept { return finished_; }
    std::uint64_t preRollSamples() const noexcept { return preRollSamples_; }
    std::uint64_t quietSince() const noexcept { return quietSince_; }

private:
    enum class State : std::uint8_t { closed, open, hanging };

    // The part ends at `at`, the squelch with it when open; the gate is closed afterwards.
    Actions closeAt(std::uint64_t at);

    std::uint64_t preRollSamples_ = 0;
    std::uint64_t hangSamples_ = 0;
    std::uint64_t quietSamples_ = 0;
    State state_ = State::closed;
    std::uint64_t closedAt_ = 0; // while hanging
    std::uint64_t quietSince_ = 0;
    bool finished_ = false;
};

} // namespace corvane::server
