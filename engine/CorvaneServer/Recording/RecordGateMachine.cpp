/*
 * Turns squelch changes and the progress of the audio into ordered recording actions. The gate
 * goes from closed to open, then hangs for a while after the squelch closes, so that a short break
 * stays inside the same part. begin() comes first, advance() moves time on, and coverageLost() and
 * finish() force the gate shut through closeAt(). Once finished_ is set, only begin() and finish()
 * still act.
 */
#include "CorvaneServer/Recording/RecordGateMachine.hpp"

#include <limits>

namespace corvane::server {

namespace {

using Kind = RecordGateMachine::Action::Kind;

// Sample sums saturate rather than wrap; capture indices stay far below the range anyway.
std::uint64_t plus(std::uint64_t a, std::uint64_t b) noexcept {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

} // namespace

RecordGateMachine::RecordGateMachine(std::uint64_t preRollSamples, std::uint64_t hangSamples,
                                     std::uint64_t quietSamples)
    : preRollSamples_(preRollSamples), hangSamples_(hangSamples), quietSamples_(quietSamples) {}

RecordGateMachine::Actions RecordGateMachine::begin(std::uint64_t at) {
    state_ = State::closed;
    quietSince_ = at;
    finished_ = false;
    return {};
}

RecordGateMachine::Actions RecordGateMachine::openWithoutFade(std::uint64_t at) {
    if (finished_ || state_ != State::closed)
        return {};
    state_ = State::open;
    return {{Kind::openPart, at}, {Kind::squelchOpened, at}};
}

RecordGateMachine::Actions RecordGateMachine::squelchChanged(bool open, std::uint64_t at) {
    if (finished_)
        return {};
    switch (state_) {
    case State::closed:
        if (!open)
            return {};
        state_ = State::open;
        // With a pre-roll of 4000, an opening at 10000 starts the part at 6000, and one at 1000
        // starts it at 0.
        return {{Kind::openPart, at < preRollSamples_ ? 0 : at - preRollSamples_},
                {Kind::fadeIn, at},
                {Kind::squelchOpened, at}};
    case State::open:
        if (open)
            return {};
        state_ = State::hanging;
        closedAt_ = at;
        return {{Kind::silenceTail, at}, {Kind::squelchClosed, at}};
    case State::hanging:
        if (!open)
            return {};
        // Reopened within the hang: the part goes on, so there is no openPart.
        state_ = State::open;
        return {{Kind::fadeIn, at}, {Kind::squelchOpened, at}};
    }
    return {};
}

RecordGateMachine::Actions RecordGateMachine::advance(std::uint64_t to) {
    if (finished_)
        return {};
    Actions actions;
    if (state_ == State::hanging) {
        // A closing at 10000 with a hang of 2000 ends the part at 12000, even when `to` is already
        // 15000.
        const std::uint64_t hangEnd = plus(closedAt_, hangSamples_);
        if (to < hangEnd)
            return {};
        state_ = State::closed;
        // Quiet counts from the squelch closing, not from the hang's end, so the check below may
        // end the recording in this same call.
        quietSince_ = closedAt_;
        actions.push_back({Kind::closePart, hangEnd});
    }
    if (state_ == State::open)
        return actions;
    if (quietSamples_ == 0 || to < plus(quietSince_, quietSamples_))
        return actions;
    finished_ = true;
    actions.push_back({Kind::quiet, 0});
    return actions;
}

RecordGateMachine::Actions RecordGateMachine::closeAt(std::uint64_t at) {
    Actions actions;
    // A hanging gate noted its squelch closing in squelchChanged() already, so only the part is
    // left to close.
    if (state_ == State::open)
        actions = {{Kind::squelchClosed, at}, {Kind::closePart, at}};
    else if (state_ == State::hanging)
        actions = {{Kind::closePart, at}};
    state_ = State::closed;
    return actions;
}

RecordGateMachine::Actions RecordGateMachine::coverageLost(std::uint64_t at) {
    if (finished_)
        return {};
    quietSince_ = at;
    return closeAt(at);
}

RecordGateMachine::Actions RecordGateMachine::finish(std::uint64_t at) {
    finished_ = true;
    return closeAt(at);
}

} // namespace corvane::server
