/*
 * Plays back two scripts the test queues beforehand: one of state answers and failures, one of
 * event streams. state() and events() each take from the front of their own queue, so the order of
 * scripting is the order of playback. Calls are counted and their resume points kept, and the
 * newest stream's buffer stays reachable for live feeding. One mutex guards all of it, so
 * scripting and reading may happen on different threads.
 */
#include "FakeMirrorSource.hpp"

namespace corvane::app::testing {

void FakeMirrorSource::answerState(corvane::v1::GetStateResponse response) {
    std::lock_guard lock(mu_);
    answers_.emplace_back(std::move(response));
}

void FakeMirrorSource::failState(CorvaneError error) {
    std::lock_guard lock(mu_);
    answers_.emplace_back(std::move(error));
}

void FakeMirrorSource::script(Stream stream) {
    std::lock_guard lock(mu_);
    streams_.push_back(std::move(stream));
}

CorvaneError FakeMirrorSource::unreachable() {
    return CorvaneError(CorvaneError::unavailable, "failed to connect to all addresses", {},
                        grpc::StatusCode::UNAVAILABLE);
}

corvane::v1::GetStateResponse FakeMirrorSource::state(std::stop_token) {
    std::unique_lock lock(mu_);
    // Counted before the outcome is known, so failed attempts are included.
    ++stateCalls_;
    if (answers_.empty()) {
        throw unreachable();
    }
    auto answer = std::move(answers_.front());
    // Taken off the queue before a scripted error is thrown, so that each failure is used once and
    // a retry gets the next answer.
    answers_.pop_front();
    if (auto* error = std::get_if<CorvaneError>(&answer)) {
        throw *error;
    }
    return std::get<corvane::v1::GetStateResponse>(std::move(answer));
}

std::unique_ptr<ClientStream<corvane::v1::Event>> FakeMirrorSource::events(std::uint64_t sinceSeq) {
    // With nothing scripted this default stands: no events, and a stream that stays open.
    Stream stream;
    auto buffer = std::make_shared<StreamBuffer<corvane::v1::Event>>(0);
    {
        std::lock_guard lock(mu_);
        since_.push_back(sinceSeq);
        if (!streams_.empty()) {
            stream = std::move(streams_.front());
            streams_.pop_front();
        }
        last_ = buffer;
    }
    for (auto& e : stream.events) {
        buffer->push(std::move(e));
    }
    // End::open matches neither branch, so the buffer is left unfinished and the test can push
    // more through lastStream(). Scripted events are pushed first, so they precede the end.
    if (stream.end == End::normal) {
        buffer->finish(std::nullopt);
    } else if (stream.end == End::error) {
        buffer->finish(unreachable());
    }
    return std::make_unique<ClientStream<corvane::v1::Event>>(buffer, nullptr);
}

int FakeMirrorSource::stateCalls() const {
    std::lock_guard lock(mu_);
    return stateCalls_;
}

std::vector<std::uint64_t> FakeMirrorSource::sinceSeqs() const {
    std::lock_guard lock(mu_);
    return since_;
}

std::shared_ptr<StreamBuffer<corvane::v1::Event>> FakeMirrorSource::lastStream() const {
    std::lock_guard lock(mu_);
    return last_;
}

} // namespace corvane::app::testing
