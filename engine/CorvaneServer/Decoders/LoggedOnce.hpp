#pragma once

#include <mutex>
#include <set>
#include <string>

namespace corvane::server {

// Remembers which messages were already logged, so a warning repeated by every scan is shown once
// for the daemon's whole run. Shared by every copy of its owner.
class LoggedOnce {
public:
    // True when `key` was not seen before; it is seen from now on.
    bool first(const std::string& key);

private:
    std::mutex mutex_;
    std::set<std::string> seen_;
};

} // namespace corvane::server
