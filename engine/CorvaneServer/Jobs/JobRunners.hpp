#pragma once

#include <string>

namespace corvane::server {

// What the job store reaches of a running record job: the stop, and whether its teardown is over.
class RecordRunning {
public:
    virtual ~RecordRunning() = default;
    // Cancels the runner's task and wakes it; it tears down with its own end reason when it has one,
    // else with endedBy ("cancelled" or "restart"). May return before the teardown is over.
    virtual void stop(const std::string& endedBy) = 0;
    virtual bool tornDown() = 0;
};

// What the job store reaches of a running decode job.
class DecodeRunning {
public:
    virtual ~DecodeRunning() = default;
    // Stops the plug-in and its feeds, recording endedBy; returns once they are stopped.
    virtual void stop(const std::string& endedBy) = 0;
};

} // namespace corvane::server
