/*
 * Runs a piece of work on a fresh thread and joins it, reporting a failed start to the caller,
 * whose templates then either throw or run the body inline.
 */
#include "EngineCore/BlockingWork.hpp"

#include <utility>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/ThreadName.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::engine::BlockingWork::detail {

bool runOnItsOwnThread(const std::function<void()>& work, const ThreadStart& start, std::string& why) {
    // Capturing work by reference is sound because the join below outlasts every use of it.
    std::function<void()> entry = [&work] {
        setCurrentThreadName(threadName);
        work();
    };
    std::thread thread;
    if (auto failure = threadStartFailure([&] { thread = startThread(start, std::move(entry)); })) {
        why = std::move(*failure);
        return false;
    }
    thread.join();
    return true;
}

// Turns the reason for a failed start into an EngineError.
void throwNoThread(const std::string& why) {
    throw EngineError::internalError("blocking work thread could not start: " + why);
}

void noteRunningInline(const std::string& why) {
    logger("corvane.blocking")
        ->warn("blocking work thread could not start ({}); running it on the caller's thread", why);
}

} // namespace corvane::engine::BlockingWork::detail
