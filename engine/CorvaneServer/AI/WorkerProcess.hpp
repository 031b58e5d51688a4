#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneServer/AI/ConversationWorker.hpp"
#include "CorvaneServer/ProgramLocator.hpp"
#include "common/ThreadStart.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {

class ChildProcess;

// Workers that answered but may still run a moment (to book their usage): each gets a grace period,
// then is terminated. One thread serves them all; drain() at the daemon's stop ends every one still
// held, so no child outlives the daemon and no thread is left detached.
class WorkerCleanup {
public:
    // `start` starts its threads (plain ones when empty); tests refuse them with it.
    explicit WorkerCleanup(std::chrono::milliseconds grace = std::chrono::seconds(2),
                           engine::JThreadStart start = {});
    ~WorkerCleanup();
    WorkerCleanup(const WorkerCleanup&) = delete;
    WorkerCleanup& operator=(const WorkerCleanup&) = delete;

    void adopt(std::shared_ptr<ChildProcess> child);
    // A key check's child while it runs: drain() ends it too. False once draining: the caller ends
    // the child itself and waits for no answer.
    bool track(const std::shared_ptr<ChildProcess>& child);
    // The check is over; true when drain() ended it, so its missing answer is the stop's doing.
    bool untrack(const std::shared_ptr<ChildProcess>& child);
    // drain() has begun: no new check starts a worker.
    bool draining() const;
    // Ends every running check's child (SIGTERM, then SIGKILL after a short grace), terminates
    // every child still held and waits for the thread. Later children are terminated at once. Never
    // throws: a child with no thread to end it on is ended here, one after another.
    void drain() noexcept;

private:
    struct Held {
        std::shared_ptr<ChildProcess> child;
        std::chrono::steady_clock::time_point until;
    };
    void serve();

    const std::chrono::milliseconds grace_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Held> held_;
    std::vector<std::shared_ptr<ChildProcess>> running_;
    bool draining_ = false;
    const engine::JThreadStart start_;
    std::jthread thread_;
};

// A key check the daemon's stop ended before it answered.
struct CheckCancelled : std::exception {
    const char* what() const noexcept override { return "the key check was cancelled by the daemon's stop"; }
};

// How the daemon runs corv's worker commands. A key check starts `corv worker check`, writes it the
// key on standard input, and reads one JSON line back; the key never goes on a command line or into
// an environment.
struct WorkerProcess {
    std::optional<std::string> corvPath; // --corv or CORVANE_CORV
    ProgramLocator locator;
    std::string socketPath;
    double checkTimeoutSeconds = 30;
    std::shared_ptr<WorkerCleanup> cleanup; // absent: workers that answered are terminated at once

    // Asks the provider, through the worker, whether the key works. Every problem is an UNAVAILABLE
    // check naming its cause, with the key redacted from every word of it; throws CheckCancelled
    // only when the daemon's stop ended the check.
    corvane::v1::CredentialCheck check(const std::string& provider, const std::string& endpoint,
                                       const std::string& secret) const;

    // Finds corv and starts `corv worker assistant --conversation <id>` with the key queued first and
    // the start event second. Throws EngineError PROVIDER_UNAVAILABLE, target the key's provider.
    std::shared_ptr<ConversationWorker> startAssistant(const corvane::v1::SetCredentialRequest& credential,
                                                       const corvane::v1::WorkerStart& start,
                                                       WorkerHooks hooks) const;

    // The check an answer line gives, at_ns unset.
    static corvane::v1::CredentialCheck parse(const std::string& line);
};

} // namespace corvane::server
