/*
 * Runs each attempt to follow the daemon on its own thread and applies what that thread reads on
 * the main queue. startAttempt() makes a fresh hand-off and a thread running follow(), which
 * pushes snapshots, events and a final end. The hand-off's announcement posts drain(), which pops
 * these into state_ and reports changes through onChange_. An end leads back to startAttempt(), at
 * once when it carries no error, otherwise through failAttempt() and its delay. handoff_ marks the
 * current attempt: stopLoop() clears it, and a drain() holding another hand-off stops.
 */
#include "CorvaneClient/Link/DaemonMirror.hpp"

#include "CorvaneClient/Link/MirrorHandoff.hpp"

#include <pthread.h>

#include <algorithm>
#include <cassert>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

// One attempt on the loop thread: the snapshot, then each event with the gap test; a gap (or an
// event the hand-off had to drop) takes one fresh snapshot. Holds no reference to the mirror.
void follow(MirrorSource& source, MirrorHandoff& handoff, std::stop_token stop) {
    try {
        v1::GetStateResponse snapshot = source.state(stop);
        // Read before the move below gives the snapshot away.
        const std::uint64_t since = snapshot.event_seq();
        std::uint64_t expected = since + 1;
        handoff.push(MirrorSnapshot{std::move(snapshot), false});
        auto stream = source.events(since);
        auto& buffer = stream->buffer();
        for (;;) {
            v1::Event event;
            switch (buffer.pop(event, stop, std::chrono::milliseconds(250))) {
            case StreamBuffer<v1::Event>::Pop::stopped:
                return;
            case StreamBuffer<v1::Event>::Pop::timeout:
                continue;
            case StreamBuffer<v1::Event>::Pop::ended:
                // stopLoop() lets go of the hand-off before it asks for the stop, so an end caused
                // by that stop has no one to go to.
                if (stop.stop_requested()) {
                    return;
                }
                handoff.push(MirrorEnd{buffer.error()});
                return;
            case StreamBuffer<v1::Event>::Pop::item:
                break;
            }
            const std::uint64_t seq = event.seq();
            // After a snapshot at 10, expected is 11: event 13 shows a gap, so a fresh snapshot
            // goes in ahead of it and expected becomes 14. An event numbered 0 takes no part in
            // the count.
            if (seq != 0 && seq > expected) {
                handoff.push(MirrorSnapshot{source.state(stop), true});
            }
            if (seq != 0) {
                expected = std::max(expected, seq + 1);
            }
            // The hole is at this event or before it, so the snapshot that repairs it goes in
            // behind. Snapshots do not count toward the limit, so this second push drops nothing.
            if (handoff.push(std::move(event))) {
                handoff.push(MirrorSnapshot{source.state(stop), true});
            }
        }
    } catch (...) {
        // An exception leaving the thread function would terminate the process, so a failed
        // state() or events() call travels to the main thread as an end item.
        if (!stop.stop_requested()) {
            handoff.push(MirrorEnd{CorvaneError::fromCurrentException()});
        }
    }
}

} // namespace

std::shared_ptr<DaemonMirror> DaemonMirror::make(std::shared_ptr<MirrorSource> source,
                                                 std::shared_ptr<MainQueue> queue,
                                                 std::vector<Duration> backoff) {
    return std::make_shared<DaemonMirror>(std::move(source), std::move(queue), std::move(backoff));
}

DaemonMirror::DaemonMirror(std::shared_ptr<MirrorSource> source, std::shared_ptr<MainQueue> queue,
                           std::vector<Duration> backoff)
    : source_(std::move(source)), queue_(std::move(queue)), backoff_(std::move(backoff)) {
    assert(!backoff_.empty());
}

DaemonMirror::~DaemonMirror() {
    if (retry_) {
        retry_->cancel();
    }
    stopLoop();
}

void DaemonMirror::changed() {
    if (onChange_) {
        onChange_(*this);
    }
}

void DaemonMirror::run() {
    if (running_) {
        return;
    }
    running_ = true;
    attempts_ = 0;
    startAttempt();
}

void DaemonMirror::cancel() {
    running_ = false;
    if (retry_) {
        retry_->cancel();
        retry_.reset();
    }
    stopLoop();
    connection_ = MirrorConnection::idle();
    changed();
}

void DaemonMirror::stopLoop() {
    // Clearing this first ends a drain() still in progress. The join then blocks the caller until
    // follow() has returned.
    handoff_.reset();
    if (loop_.joinable()) {
        loop_.request_stop();
        loop_.join();
    }
}

void DaemonMirror::startAttempt() {
    retry_.reset();
    if (!running_) {
        return;
    }
    stopLoop();
    connection_ = MirrorConnection::connecting();
    changed();
    // onChange_ may have called cancel() just now; going on would start a thread for a mirror that
    // is meant to be idle.
    if (!running_) {
        return;
    }
    std::weak_ptr<DaemonMirror> weak = weak_from_this();
    std::shared_ptr<MainQueue> queue = queue_;
    auto handoff = std::make_shared<MirrorHandoff>(handoffLimit);
    // The announcement holds the mirror and its hand-off weakly: a late post after either is gone
    // does nothing.
    std::weak_ptr<MirrorHandoff> weakHandoff = handoff;
    // Set before the thread starts, because push() reads the callback without a lock. The hand-off
    // stores this closure, so a strong capture of itself would keep it alive for good.
    handoff->announceWith([weak, queue, weakHandoff] {
        queue->post([weak, weakHandoff] {
            auto mirror = weak.lock();
            auto h = weakHandoff.lock();
            if (mirror && h) {
                mirror->drain(h);
            }
        });
    });
    handoff_ = handoff;
    std::shared_ptr<MirrorSource> source = source_;
    const auto noThread = threadStartFailure([&] {
        loop_ = startJThread(threadStart_, [source, handoff](std::stop_token stop) {
            pthread_setname_np(pthread_self(), "app.mirror");
            follow(*source, *handoff, stop);
        });
    });
    if (noThread) {
        // As a failed attempt: nothing follows the hand-off, and the back-off tries again.
        handoff_.reset();
        failAttempt(
            CorvaneError(CorvaneError::unknown,
                         "the thread that follows the daemon's events could not start: " + *noThread));
    }
}

void DaemonMirror::failAttempt(CorvaneError error) {
    // The last delay repeats once the list runs out: with delays of 1, 2 and 5 seconds, successive
    // failures wait 1, 2, 5, 5. The count returns to 0 in run() and after a stream that ended
    // without an error. An empty list would make size() - 1 wrap round.
    const Duration delay = backoff_[std::min(attempts_, backoff_.size() - 1)];
    ++attempts_;
    connection_ = MirrorConnection::unavailable(std::move(error), delay);
    changed();
    if (!running_) {
        return;
    }
    std::weak_ptr<DaemonMirror> weak = weak_from_this();
    retry_ = queue_->postAfter(delay, [weak] {
        if (auto mirror = weak.lock()) {
            mirror->startAttempt();
        }
    });
}

void DaemonMirror::drain(const std::shared_ptr<MirrorHandoff>& handoff) {
    // Rearming comes before the first pop: an item pushed after the queue was found empty then
    // announces itself again. Done afterwards, that announcement could be lost and the item left
    // waiting.
    handoff->rearm();
    // Tested again for each item, since onChange_ can cancel the mirror; what is left of the old
    // attempt is then not applied.
    while (handoff == handoff_) {
        std::optional<MirrorItem> item = handoff->pop();
        if (!item) {
            return;
        }
        if (auto* snap = std::get_if<MirrorSnapshot>(&*item)) {
            ++snapshots_;
            if (snap->resync) {
                // The refusals go on with their writers; the count of new ones starts again.
                SharedList<Rejection> kept = std::move(state_.rejections);
                state_ = MirrorState(snap->response);
                state_.rejections = std::move(kept);
                changed();
            } else {
                // The state goes in before the status, so an observer that sees live already has
                // the snapshot.
                state_ = MirrorState(snap->response);
                changed();
                connection_ = MirrorConnection::live();
                changed();
            }
        } else if (auto* event = std::get_if<v1::Event>(&*item)) {
            state_.apply(*event);
            changed();
        } else {
            MirrorEnd end = std::get<MirrorEnd>(std::move(*item));
            stopLoop();
            if (!end.error) {
                attempts_ = 0;
                startAttempt();
                return;
            }
            failAttempt(std::move(*end.error));
            return;
        }
    }
}

} // namespace corvane::app
