#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace corvane::server {

// The kept jobs whose record writer is open, so retention leaves their files alone, each with the
// length of its records file up to its last good write. Readers go no further: bytes beyond it may
// be cut off again after a failed write, and a mapped page past the new end would fault.
// Safe on any thread.
class OpenRecordWriters {
public:
    using Committed = std::atomic<std::uint64_t>;

    // Marks `jobID` open (once more, if it already is) and gives its committed length.
    std::shared_ptr<Committed> add(const std::string& jobID);
    // Undoes one add.
    void remove(const std::string& jobID);
    bool isOpen(const std::string& jobID) const;
    // The committed length of an open job's records file; none when no writer of it is open.
    std::shared_ptr<Committed> committed(const std::string& jobID) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::shared_ptr<Committed>, int>, std::less<>> open_;
};

} // namespace corvane::server
