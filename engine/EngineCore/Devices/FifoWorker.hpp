#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/ThreadStart.hpp"

namespace corvane::engine {

// Runs posted tasks one at a time, in the order they were posted, on one thread of its own.
// Tasks must not throw.
class FifoWorker {
public:
    // threadName: at most 15 bytes (the kernel's limit for thread names). start starts the thread
    // (a plain std::thread when empty).
    explicit FifoWorker(std::string threadName, ThreadStart start = {});
    ~FifoWorker();

    FifoWorker(const FifoWorker&) = delete;
    FifoWorker& operator=(const FifoWorker&) = delete;

    // Starts the thread; does nothing while it runs. When no thread can start, throws EngineError
    // INTERNAL and the worker stays stopped; tasks queued meanwhile wait for a later start.
    void start();

    // Lets the tasks already queued run, then ends the thread and waits for it. Called on the
    // worker's own thread (the owner dropped its last reference inside a task), it detaches instead.
    void stop();

    // Queues a task; false (and the task dropped) while the worker is stopped.
    bool post(std::function<void()> task);

    bool onWorkerThread() const;

private:
    struct State;

    // The thread's body; it holds the shared state only, so a thread detached by the owner's
    // destructor never touches the destroyed worker.
    static void serve(const std::shared_ptr<State>& state, std::uint64_t run, const std::string& name);

    std::string threadName_;
    ThreadStart start_;
    std::shared_ptr<State> state_;
    std::mutex controlMutex_; // orders start() and stop() against each other
    std::thread thread_;
};

} // namespace corvane::engine
