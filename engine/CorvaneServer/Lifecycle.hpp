#pragma once

#include <functional>

#include "common/ThreadStart.hpp"

namespace corvane::server {

// How serveUntilStopped ended.
enum class Stop {
    served,  // serve returned by itself; no teardown ran
    stopped, // a stop was requested and teardown ran
};

// Runs `serve` on its own thread while the caller waits in `stopRequested`, which blocks until a
// stop is asked for (true) or the descriptor it is given becomes readable because serve has ended
// (false). After a stop, `teardown` runs on the caller's thread while serve may still be running
// (the two must be safe together; teardown is what ends serve), then serve is waited for and any
// error it throws from then on is dropped. When serve ends first, its error is rethrown and no
// teardown runs. `stopRequested` and `teardown` must not throw. `start` starts serve's thread (a
// plain std::thread when empty); when none can start, nothing runs and EngineError INTERNAL says why.
Stop serveUntilStopped(const std::function<void()>& serve, const std::function<bool(int)>& stopRequested,
                       const std::function<void()>& teardown, const engine::ThreadStart& start = {});

} // namespace corvane::server
