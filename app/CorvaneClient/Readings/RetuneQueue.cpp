/*
 * Runs retunes one after another through centreInFlight_ and waiting_: request claims the free
 * slot or replaces the waiting move, perform runs the claimed one, and moved either ends the
 * sequence or goes on with the waiting one.
 */
#include "CorvaneClient/Readings/RetuneQueue.hpp"

#include <utility>

namespace corvane::app {

RetuneQueue::Request RetuneQueue::request(const Move& move) {
    if (!centreInFlight_) {
        // Claimed before the caller performs the move, so a second request in between is queued.
        centreInFlight_ = move.centre;
        return {Request::Kind::start, std::nullopt};
    }
    std::optional<Move> superseded = std::move(waiting_);
    waiting_ = move;
    return {Request::Kind::queued, std::move(superseded)};
}

void RetuneQueue::perform(const Move& move, MoveCentre moveCentre, WriteOffset writeOffset, OnNext onNext,
                          Finished finished) {
    run(move, std::make_shared<Steps>(Steps{std::move(moveCentre), std::move(writeOffset), std::move(onNext),
                                            std::move(finished)}));
}

void RetuneQueue::run(Move current, std::shared_ptr<Steps> steps) {
    centreInFlight_ = current.centre;
    // A copy, since the callback takes current by move in the same call that passes the move to
    // moveCentre.
    const Move moving = current;
    steps->moveCentre(moving, [this, current = std::move(current), steps]() mutable {
        moved(std::move(current), std::move(steps));
    });
}

void RetuneQueue::moved(Move current, std::shared_ptr<Steps> steps) {
    if (!waiting_) {
        steps->writeOffset(current);
        // Cleared before finished runs, so a request made from there starts at once.
        centreInFlight_.reset();
        if (steps->finished) {
            steps->finished();
        }
        return;
    }
    Move next = std::move(*waiting_);
    // Emptied before onNext, while the old centre still counts as in flight, so a request made in
    // onNext waits behind next.
    waiting_.reset();
    steps->onNext(current, next);
    run(std::move(next), std::move(steps));
}

std::optional<RetuneQueue::Move> RetuneQueue::release() {
    centreInFlight_.reset();
    return std::exchange(waiting_, std::nullopt);
}

std::optional<RetuneQueue::Move> RetuneQueue::release(int64_t ifCentre) {
    if (centreInFlight_ != ifCentre) {
        return std::nullopt;
    }
    return release();
}

} // namespace corvane::app
