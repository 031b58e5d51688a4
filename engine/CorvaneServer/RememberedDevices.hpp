#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "CorvaneServer/RememberedEndpoint.hpp"

namespace corvane::server {

// The rtl_tcp servers clients attached, kept in devices.json so the next daemon attaches them again.
// The file is read once, on first use; from then on the list in memory is authoritative and every
// change rewrites the whole file. No operation reports a failure: problems are logged on
// "corvane.devices" and the change stays in memory for the next write.
class RememberedDevices {
public:
    using Endpoint = RememberedEndpoint;

    // The file's name inside the data directory.
    static constexpr const char* kFileName = "devices.json";

    explicit RememberedDevices(std::string path);

    const std::string& path() const noexcept { return path_; }

    // The endpoints in the order they were added (file order for those read), duplicates in the file kept.
    std::vector<Endpoint> list();
    // Adds the endpoint at the end and rewrites the file, unless an equal one is there already.
    void remember(const Endpoint& endpoint);
    // Removes every equal entry and rewrites the file when one was removed.
    void forget(const Endpoint& endpoint);

private:
    void loadLocked();
    void writeLocked();
    // A file that did not read or parse goes to "<path>.bad" before the first write replaces it.
    bool setDamagedFileAsideLocked();

    std::mutex mutex_;
    const std::string path_;
    std::vector<Endpoint> endpoints_;
    bool loaded_ = false;
    bool damaged_ = false;
    std::shared_ptr<spdlog::logger> log_;
};

} // namespace corvane::server
