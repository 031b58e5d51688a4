#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneServer/AI/ConversationWorker.hpp"
#include "CorvaneServer/AI/WorkerProcess.hpp"
#include "CorvaneServer/ChildProcess.hpp"
#include "EngineCore/BoundedQueue.hpp"

namespace corvane::wire {
class DelimitedReader;
} // namespace corvane::wire

namespace corvane::server {

// Hands every framed WorkerMessage to `take` until the input ends or falls out of step; a frame whose
// body does not decode is skipped. Returns why the input fell out of step (a frame past the limit, a
// bad length, a failed read), or nothing at its end, torn or not: an input that ends means the worker
// is going, and its exit tells more.
std::optional<std::string> readWorkerMessages(wire::DelimitedReader& reader,
                                              const std::function<void(corvane::v1::WorkerMessage)>& take);

// The daemon's handle on one `corv worker assistant` process. Three threads of its own: the writer
// sends queued messages on the worker's non-blocking standard input (each within 2 s), the reader
// decodes the worker's framed standard output, and the follow thread hands each message and then the
// exit status to the hooks. The handle never outlives its process and is never restarted.
class AssistantWorker final : public ConversationWorker {
public:
    // The largest frame the reader accepts: nothing larger could be published to a client anyway.
    static constexpr std::size_t kMaxFrameBytes = 64 * 1024 * 1024;
    // The worker's standard output is a stream socket rather than a pipe: its megabyte frames cost the
    // reader about a quarter less (see ChildOutput).
    static constexpr ChildOutput kOutput = ChildOutput::socket;

    // Launches the program with the arguments and environment, with standard-error lines redacted of
    // `credential`'s key and logged to "corvane.assistant.<id>", then queues the key and the start.
    // Throws EngineError PROVIDER_UNAVAILABLE "<program> could not be started (<reason>)".
    static std::shared_ptr<AssistantWorker> launch(const std::string& program, std::vector<std::string> args,
                                                   ChildProcess::Environment environment,
                                                   const corvane::v1::SetCredentialRequest& credential,
                                                   const corvane::v1::WorkerStart& start, WorkerHooks hooks);
    ~AssistantWorker() override;
    AssistantWorker(const AssistantWorker&) = delete;
    AssistantWorker& operator=(const AssistantWorker&) = delete;

    void send(const corvane::v1::WorkerEvent& event) override;
    // Any message, framed; the key goes this way.
    void sendMessage(const google::protobuf::MessageLite& message);
    // Closes standard input, waits 2 s for the exit, then terminates. Joins the writer and the reader,
    // never the follow thread, which ends by itself after the exit. Idempotent.
    void stop() override;
    bool finished() const override { return finished_.load(); }
    pid_t pid() const { return child_->pid(); }

private:
    struct Pending {
        std::string bytes;
        std::optional<engine::EngineError> failure; // a message that could not be encoded
    };
    AssistantWorker(std::unique_ptr<ChildProcess> child, std::string id, WorkerHooks hooks);
    void startThreads();
    void writeAll();
    void write(const std::string& bytes);
    void readAll();
    void followAll();
    void report(engine::EngineError error);

    const std::unique_ptr<ChildProcess> child_;
    const std::shared_ptr<ChildProcess::Input> input_;
    const std::string id_;
    const WorkerHooks hooks_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> finished_{false};

    std::mutex queueMutex_;
    std::condition_variable queued_;
    std::deque<Pending> queue_;
    bool writerEnd_ = false;

    engine::BoundedQueue<corvane::v1::WorkerMessage> messages_;
    // Why the reader stopped early; set before messages_ closes, read once it has ended.
    std::optional<std::string> outOfStep_;

    std::mutex stopMutex_;
    bool stopped_ = false;

    std::thread writer_;
    std::thread reader_;
    std::thread follow_;
};

// Starts assistant workers as corv processes (WorkerProcess::startAssistant).
class ProcessLauncher final : public WorkerLauncher {
public:
    explicit ProcessLauncher(WorkerProcess process) : process_(std::move(process)) {}
    std::shared_ptr<ConversationWorker> startAssistant(const corvane::v1::SetCredentialRequest& credential,
                                                       const corvane::v1::WorkerStart& start,
                                                       WorkerHooks hooks) override;
    std::string socketPath() const override { return process_.socketPath; }

private:
    const WorkerProcess process_;
};

} // namespace corvane::server
