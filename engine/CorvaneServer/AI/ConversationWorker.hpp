#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "EngineCore/EngineError.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {

// What the conversation store needs of one assistant worker: events in, and three reports out.
class ConversationWorker {
public:
    virtual ~ConversationWorker() = default;
    // Queues one event and returns at once; a failure reaches WorkerHooks::writeFailed later.
    virtual void send(const corvane::v1::WorkerEvent& event) = 0;
    // Ends the worker and returns once it has exited or been killed. Never called from a hook.
    virtual void stop() = 0;
    // The worker reports nothing more: its last hook has returned. Only then may the handle be
    // destroyed from a hook's thread.
    virtual bool finished() const = 0;
};

// Called on the worker's own threads, in order: every message, then the exit. writeFailed (input not
// taken, or output that cannot be read) comes at most once, after the messages before it, never after
// stop().
struct WorkerHooks {
    std::function<void(corvane::v1::WorkerMessage)> message;
    std::function<void(std::int32_t status)> exited;
    std::function<void(engine::EngineError)> writeFailed;
};

// Starts workers; the store reaches processes only through this, so its tests run workers in memory.
class WorkerLauncher {
public:
    virtual ~WorkerLauncher() = default;
    // The worker has the key queued first and the start second. Throws EngineError.
    virtual std::shared_ptr<ConversationWorker>
    startAssistant(const corvane::v1::SetCredentialRequest& credential, const corvane::v1::WorkerStart& start,
                   WorkerHooks hooks) = 0;
    // The daemon's socket, which the worker calls back on.
    virtual std::string socketPath() const = 0;
};

} // namespace corvane::server
