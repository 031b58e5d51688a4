/*
 * Stands in for the secret store, the worker and its launcher without files or processes, so a
 * test can drive conversation code directly. The code under test calls startAssistant, which keeps
 * the new MemoryWorker; the test fetches it with last(), reads what was sent to it and calls its
 * hooks to answer. Launcher and worker each guard their lists with a mutex of their own, as calls
 * may come from several threads.
 */
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneServer/AI/ConversationWorker.hpp"
#include "CorvaneServer/AI/SecretStore.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server::testing {

namespace v1 = corvane::v1;
using engine::EngineError;

// Keys in memory.
class MemorySecrets final : public SecretStore {
public:
    void set(const std::string& provider, const std::string& secret) override { keys[provider] = secret; }
    std::optional<std::string> get(const std::string& provider) override {
        // Looked up with find because operator[] would add an empty key for an unknown provider.
        const auto found = keys.find(provider);
        return found == keys.end() ? std::nullopt : std::optional(found->second);
    }
    void remove(const std::string& provider) override { keys.erase(provider); }
    std::string location() const override { return "memory"; }
    std::map<std::string, std::string> keys;
};

// A worker in memory: records what it is sent; the test plays its part through the hooks.
class MemoryWorker final : public ConversationWorker {
public:
    explicit MemoryWorker(WorkerHooks hooks) : hooks(std::move(hooks)) {}
    void send(const v1::WorkerEvent& event) override {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    void stop() override { stopped = true; }
    // True even before stop(), so a caller that waits for the worker to finish is never held up.
    bool finished() const override { return true; }
    // Returns a copy made under the lock, so a test can walk it while another thread is still
    // sending.
    std::vector<v1::WorkerEvent> sent() {
        std::lock_guard lock(mutex);
        return events;
    }
    WorkerHooks hooks;
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::vector<v1::WorkerEvent> events;
};

class MemoryLauncher final : public WorkerLauncher {
public:
    std::shared_ptr<ConversationWorker> startAssistant(const v1::SetCredentialRequest& credential,
                                                       const v1::WorkerStart& start,
                                                       WorkerHooks hooks) override {
        std::lock_guard lock(mutex);
        // Thrown before anything is recorded, so workers, starts and secrets stay the same length
        // and one index means one launch in all three. The failure is not cleared, so later
        // launches fail too until the test resets it.
        if (failure)
            throw *failure;
        auto worker = std::make_shared<MemoryWorker>(std::move(hooks));
        workers.push_back(worker);
        starts.push_back(start);
        secrets.push_back(credential.secret());
        return worker;
    }
    std::string socketPath() const override { return "/run/test.sock"; }
    std::shared_ptr<MemoryWorker> last() {
        std::lock_guard lock(mutex);
        return workers.empty() ? nullptr : workers.back();
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<MemoryWorker>> workers;
    std::vector<v1::WorkerStart> starts;
    std::vector<std::string> secrets;
    std::optional<EngineError> failure;
};

} // namespace corvane::server::testing
