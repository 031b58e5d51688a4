#pragma once

// The state of the one conversation a worker process runs; shared by the start-up and the turn loop.

#include "internal/assistant/Model.hpp"
#include "internal/assistant/PipeInput.hpp"
#include "internal/assistant/Policy.hpp"
#include "internal/assistant/Tools.hpp"
#include "internal/assistant/Undo.hpp"
#include "internal/assistant/Worker.hpp"
#include "pkg/corvane/base/StreamQueue.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::tools::assistant {

inline constexpr int kMaxSteps = 40;

enum class Interrupt { none, stopped, closed };

// The event stream ended in the middle of a turn.
Error closedError();
bool isClosed(const Error& e);

class Worker {
public:
    Worker(const WorkerOptions& opts);
    MaybeError run(const Context& ctx);

    // Turn loop (TurnLoop.cpp).
    MaybeError runTurn(const Context& ctx, const v1::UserMessage& user);

    // Writing, failing and logging.
    MaybeError write(const v1::Turn& turn);
    Error fail(const std::string& code, const std::string& message);
    void logf(const std::string& line);
    void reportUsage(const Usage& usage);
    void setMode(v1::ApprovalMode mode);
    void record(const std::string& role, const std::vector<Block>& blocks);
    void recordGrant(const Grant& grant);
    void resume();

    // Set up by connect; public for the turn loop.
    WorkerOptions opts;
    v1::WorkerStart start;
    std::string secret;
    std::unique_ptr<Model> model;
    std::unique_ptr<Tools> tools;
    std::function<void()> closeTools;
    std::unique_ptr<DaemonLink> daemon;
    std::string system;
    std::shared_ptr<Notifier> notifier = std::make_shared<Notifier>();
    std::shared_ptr<StreamQueue<v1::WorkerEvent>> events;
    std::vector<Message> transcript;
    bool transcriptFailed = false;
    Policy policy;
    UndoStack undo;
    int calls = 0;

private:
    MaybeError connect(const Context& ctx);
    MaybeError pickModel();
    MaybeError serve(const Context& ctx);
    void readEvents(std::stop_token stop);
    std::optional<std::string> env(const std::string& name) const;

    // Turn loop helpers (TurnLoop.cpp).
    struct CallOutcome {
        Block result;
        Interrupt interrupt = Interrupt::none;
    };
    Result<CallOutcome> runCall(const Context& ctx, v1::Turn& turn, const Block& use);
    Result<CallOutcome> viewCall(const Context& ctx, v1::Turn& turn, int index, const Block& use);
    ToolResult execute(const Context& ctx, const std::string& tool, const nlohmann::json& args,
                       const std::string& raw);
    // Runs step on a thread of its own while events are watched; fails when no thread can start.
    Result<Interrupt> during(const Context& ctx, const std::function<void(const Context&)>& step);
    std::pair<std::optional<v1::WorkerEvent>, Interrupt> waitFor(const Context& ctx,
                                                                 const std::string& callID, bool view);

    std::unique_ptr<PipeInput> input_;
    std::mutex logMu_;
    std::jthread reader_;
};

std::string eventName(const v1::WorkerEvent& event);
int64_t nowNs();

} // namespace corvane::tools::assistant
