#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane::app {

// Capture-centre moves one at a time on the main thread: one in flight, at most one waiting, and a
// newer request replaces the waiting one. A move overtaken during its centre move writes no offset.
class RetuneQueue {
public:
    struct Move {
        int64_t centre = 0; // Hz
        int64_t offset = 0; // Hz, written once the centre has moved
        std::string captureID;
        std::string channelID;
        friend bool operator==(const Move&, const Move&) = default;
    };

    struct Request {
        enum class Kind { start, queued };
        Kind kind = Kind::start;
        std::optional<Move> superseded; // queued: the waiting move replaced, never to be performed
        friend bool operator==(const Request&, const Request&) = default;
    };

    // Moves the centre, then calls done (on the main thread) when the move is done or given up.
    using MoveCentre = std::function<void(const Move& move, std::function<void()> done)>;
    using WriteOffset = std::function<void(const Move& move)>;
    using OnNext = std::function<void(const Move& performed, const Move& next)>;
    using Finished = std::function<void()>;

    // start: the caller now performs the move; queued: it waits behind the one in flight.
    Request request(const Move& move);
    // Runs the move and every move that comes to wait behind it, then calls finished. The queue must
    // outlive the sequence.
    void perform(const Move& move, MoveCentre moveCentre, WriteOffset writeOffset, OnNext onNext,
                 Finished finished = {});

    // A centre held directly, outside perform. Letting it go hands back the move that came to wait
    // behind it, for the caller to start at once: nothing else would ever start it.
    void hold(int64_t centre) { centreInFlight_ = centre; }
    std::optional<Move> release();
    // Only while the centre in flight is still ifCentre; none otherwise.
    std::optional<Move> release(int64_t ifCentre);

    const std::optional<int64_t>& centreInFlight() const { return centreInFlight_; }
    const std::optional<Move>& waiting() const { return waiting_; }

private:
    struct Steps {
        MoveCentre moveCentre;
        WriteOffset writeOffset;
        OnNext onNext;
        Finished finished;
    };
    void run(Move current, std::shared_ptr<Steps> steps);
    void moved(Move current, std::shared_ptr<Steps> steps);

    std::optional<int64_t> centreInFlight_;
    std::optional<Move> waiting_;
};

} // namespace corvane::app
