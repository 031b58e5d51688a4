#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/ThreadStart.hpp"

namespace corvane::daemon {

// Runs `beside` on a thread of its own while `here` runs on the caller's, and returns once both are
// done. `beside` may wait for what `here` ends (the server's stop waits for streams the stores close),
// so when no thread can start both run here, `here` first. Answers why no thread started, if so;
// what `here` throws passes on once `beside` is done.
std::optional<std::string> stopBeside(const engine::ThreadStart& start, const std::function<void()>& beside,
                                      const std::function<void()>& here);

} // namespace corvane::daemon
