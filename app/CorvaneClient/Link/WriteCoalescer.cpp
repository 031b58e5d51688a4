/*
 * Gathers parameter changes and sends them in batches over a streaming call, from a detached
 * thread that lives as long as its call. set() files the change, starts writerBody when no writer
 * runs, and kicks it. writerBody gives the stream function a producer, and produce waits for the
 * kick, sleeps one tick and sends what has gathered. The state that changes lies in Shared under
 * mu, which is released while the writer sleeps or sends.
 */
#include "CorvaneClient/Link/WriteCoalescer.hpp"

#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "pkg/corvane/link/OpenCalls.hpp"

#include <pthread.h>

namespace corvane::app {

namespace v1 = corvane::v1;

// What the writer thread shares with the coalescer. The thread holds only this and the stream
// function, never the coalescer, so the last holder of the coalescer is never its own writer.
struct WriteCoalescer::Shared {
    Clock::duration tick;
    Stream stream;
    Wait wait;
    ThreadStart start;

    mutable std::mutex mu;
    std::condition_variable_any cv;
    std::condition_variable_any done;
    PendingWrites pending;
    bool running = false;
    // A set() since the writer last looked: the newest-wins wake-up of one element.
    bool kicked = false;
    // stop(): send what is pending and close the call.
    bool ending = false;
    std::stop_source stopper;
    // At most one of lastSummary and lastError is set: a finished call clears the error, and a
    // failed call or thread start clears the summary.
    std::optional<v1::WriteSummary> lastSummary;
    std::optional<CorvaneError> lastError;
};

namespace {

using Shared = WriteCoalescer::Shared;

// The default Wait: true when the time was reached, false when a stop was requested. The mutex and
// condition variable are local, so nothing but the deadline or the stop token ends the wait.
bool sleepUntil(WriteCoalescer::Clock::time_point until, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_until(lock, stop, until, [] { return false; });
    return !stop.stop_requested();
}

// One call's request stream: wait for a wake-up, sleep one tick, send the batch; after stop(), a
// last batch. Writes a broken call never took go back into the pending set with their tags.
void produce(Shared& sh, const WriteCoalescer::Send& send, std::stop_token stop, bool& sentAny) {
    for (;;) {
        std::unique_lock lock(sh.mu);
        // Also returns when a stop is requested, with neither flag set, hence the check that
        // follows.
        sh.cv.wait(lock, stop, [&] { return sh.kicked || sh.ending; });
        if (stop.stop_requested()) {
            return;
        }
        bool last = sh.ending;
        if (!last) {
            // Cleared before the sleep, so a set() during it counts as a new kick. With a 50 ms
            // tick, changes at 0, 10 and 40 ms go out together at about 50 ms; the later two cause
            // one more pass, which may find nothing to send.
            sh.kicked = false;
            lock.unlock();
            if (!sh.wait(WriteCoalescer::Clock::now() + sh.tick, stop)) {
                return;
            }
            lock.lock();
            // Read again because stop() may have come during the sleep; this batch is then the
            // last one.
            last = sh.ending;
        }
        std::vector<v1::ParamWrite> batch = sh.pending.drain();
        lock.unlock();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!send(batch[i])) {
                std::lock_guard relock(sh.mu);
                // The refused write goes back too: when index 2 of five fails, 2, 3 and 4 are
                // restored, while 0 and 1 count as sent.
                sh.pending.restore({batch.begin() + static_cast<std::ptrdiff_t>(i), batch.end()});
                return;
            }
            sentAny = true;
        }
        if (last) {
            return;
        }
    }
}

// Runs one call to its end, with at most one reopening, and records the outcome. running turns
// false under the same lock as the result, so whoever waits on done sees both, and a later set()
// knows to start a new thread.
void writerBody(const std::shared_ptr<Shared>& sh, std::stop_token stop) {
    pthread_setname_np(pthread_self(), "app.writes");
    bool reopened = false;
    for (;;) {
        bool sentAny = false;
        try {
            v1::WriteSummary summary = sh->stream(
                [&](const WriteCoalescer::Send& send) { produce(*sh, send, stop, sentAny); }, stop);
            std::lock_guard lock(sh->mu);
            sh->lastSummary = std::move(summary);
            sh->lastError.reset();
            sh->running = false;
            sh->done.notify_all();
            return;
        } catch (...) {
            CorvaneError error = CorvaneError::fromCurrentException();
            std::lock_guard lock(sh->mu);
            // A call found broken before it took anything (the daemon restarted while we were
            // idle) is opened again at once, so the change that found it is not held back.
            if (!sentAny && !reopened && !sh->pending.isEmpty() && !sh->ending && !stop.stop_requested()) {
                reopened = true;
                // The restored writes are already pending; without this kick, produce would wait
                // on the new call for another set().
                sh->kicked = true;
                continue;
            }
            sh->lastSummary.reset();
            // After a failure the pending writes stay where they are until the next set() starts a
            // writer.
            sh->lastError = std::move(error);
            sh->running = false;
            sh->done.notify_all();
            return;
        }
    }
}

} // namespace

std::shared_ptr<WriteCoalescer> WriteCoalescer::make(Clock::duration tick, Stream stream, Wait wait) {
    return std::make_shared<WriteCoalescer>(tick, std::move(stream), std::move(wait));
}

WriteCoalescer::WriteCoalescer(Clock::duration tick, Stream stream, Wait wait)
    : shared_(std::make_shared<Shared>()) {
    shared_->tick = tick;
    shared_->stream = std::move(stream);
    shared_->wait = wait ? std::move(wait) : Wait(sleepUntil);
}

// Asks for an orderly end first. If that takes too long, it requests a stop, which makes
// connectionStream cancel its call, and waits one more second at most. A writer still running
// after that keeps Shared alive through its own pointer.
WriteCoalescer::~WriteCoalescer() {
    if (!stop()) {
        std::unique_lock lock(shared_->mu);
        shared_->stopper.request_stop();
        shared_->done.wait_for(lock, std::chrono::seconds(1), [&] { return !shared_->running; });
    }
}

// Returns the tag the pending set gives this change, whether or not a writer could be started.
std::uint64_t WriteCoalescer::set(const v1::ParamWrite& param, const std::string& target) {
    std::uint64_t tag = 0;
    {
        std::lock_guard lock(shared_->mu);
        tag = shared_->pending.set(param, target);
        if (!shared_->running) {
            // stop() leaves ending true; a new writer that saw it would send one batch and close
            // its call.
            shared_->ending = false;
            shared_->kicked = false;
            shared_->stopper = std::stop_source();
            const auto noThread = threadStartFailure([&] {
                // Captures the shared state and the token, not this, because the detached thread
                // may outlive the coalescer.
                startThread(shared_->start, [sh = shared_, stop = shared_->stopper.get_token()] {
                    writerBody(sh, stop);
                }).detach();
            });
            if (noThread) {
                // Not running, so the next set() tries again; the write waits with the rest.
                shared_->lastSummary.reset();
                shared_->lastError =
                    CorvaneError(CorvaneError::unknown,
                                 "the thread that sends parameter changes could not start: " + *noThread);
                return tag;
            }
            // The writer waits for this lock, so it cannot end before it is marked running.
            shared_->running = true;
        }
        shared_->kicked = true;
    }
    shared_->cv.notify_all();
    return tag;
}

// True when no writer runs by the end of the limit, which says nothing of success: a failed call
// also ends the writer, and its error is in lastError(). The wait releases mu, so the writer can
// take its last batch.
bool WriteCoalescer::stop(Clock::duration limit) {
    std::unique_lock lock(shared_->mu);
    if (!shared_->running) {
        return true;
    }
    shared_->ending = true;
    shared_->cv.notify_all();
    return shared_->done.wait_for(lock, limit, [&] { return !shared_->running; });
}

std::optional<v1::WriteSummary> WriteCoalescer::lastSummary() const {
    std::lock_guard lock(shared_->mu);
    return shared_->lastSummary;
}

std::optional<CorvaneError> WriteCoalescer::lastError() const {
    std::lock_guard lock(shared_->mu);
    return shared_->lastError;
}

// Applies from the next writer on; one already running is not affected.
void WriteCoalescer::startThreadsWith(ThreadStart start) {
    std::lock_guard lock(shared_->mu);
    shared_->start = std::move(start);
}

std::size_t WriteCoalescer::pendingCount() const {
    std::lock_guard lock(shared_->mu);
    return shared_->pending.count();
}

namespace {

template <class Setter> v1::ParamWrite param(Setter setter) {
    v1::ParamWrite w;
    setter(w);
    return w;
}

} // namespace

// This setter and those below pass the capture, channel or sink identifier as set()'s target and
// return its tag.
std::uint64_t WriteCoalescer::centerHz(std::uint64_t hz, const std::string& capture) {
    return set(param([&](v1::ParamWrite& w) { w.set_center_hz(hz); }), capture);
}
std::uint64_t WriteCoalescer::offsetHz(std::int64_t hz, const std::string& channel) {
    return set(param([&](v1::ParamWrite& w) { w.set_offset_hz(hz); }), channel);
}
std::uint64_t WriteCoalescer::bandwidthHz(std::uint32_t hz, const std::string& channel) {
    return set(param([&](v1::ParamWrite& w) { w.set_bandwidth_hz(hz); }), channel);
}
std::uint64_t WriteCoalescer::mode(v1::DemodMode mode, const std::string& channel) {
    return set(param([&](v1::ParamWrite& w) { w.set_mode(mode); }), channel);
}
std::uint64_t WriteCoalescer::squelchDb(double db, const std::string& channel) {
    return set(param([&](v1::ParamWrite& w) { w.set_squelch_db(db); }), channel);
}
std::uint64_t WriteCoalescer::squelchAutoDb(double db, const std::string& channel) {
    return set(param([&](v1::ParamWrite& w) { w.set_squelch_auto_db(db); }), channel);
}
std::uint64_t WriteCoalescer::volume(double volume, const std::string& sink) {
    return set(param([&](v1::ParamWrite& w) { w.set_sink_volume(volume); }), sink);
}
std::uint64_t WriteCoalescer::gain(const v1::GainWrite& gain, const std::string& capture) {
    return set(param([&](v1::ParamWrite& w) { *w.mutable_gain() = gain; }), capture);
}

// The returned function holds the connection, so it lives at least as long as the function does.
// It blocks until the call has ended, then gives the summary or throws the call's error, which
// writerBody catches.
WriteCoalescer::Stream WriteCoalescer::connectionStream(std::shared_ptr<DaemonConnection> connection) {
    return [connection](const std::function<void(const Send&)>& producer, std::stop_token stop) {
        grpc::ClientContext context;
        // Declared after context so that it is destroyed first: its destructor waits for a running
        // callback, so TryCancel never meets a dead context.
        std::stop_callback onStop(stop, [&context] { context.TryCancel(); });
        v1::WriteSummary summary;
        auto writer = connection->control().WriteParams(&context, &summary);
        // Write returns false once the call is broken, which makes produce put the rest back and
        // return.
        producer([&writer](const v1::ParamWrite& w) { return writer->Write(w); });
        writer->WritesDone();
        // Finish gives the real reason for a broken call and must come before summary is read,
        // since the reply is complete only then.
        const grpc::Status status = writer->Finish();
        if (!status.ok()) {
            throw CorvaneError::fromCall(status, context.GetServerTrailingMetadata());
        }
        return summary;
    };
}

} // namespace corvane::app
