#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

namespace corvane::server {

// The kept jobs whose record writer is open, so retention leaves their files alone, each with the
// gate that keeps a reader's mapping of its records file valid: a writer that cuts the file back
// after a failed write holds it exclusively, a reader holds it shared while the file is mapped.
// Safe on any thread.
class OpenRecordWriters {
public:
    using Gate = std::shared_mutex;

    // Marks `jobID` open (once more, if it already is) and gives its gate.
    std::shared_ptr<Gate> add(const std::string& jobID);
    // Undoes one add.
    void remove(const std::string& jobID);
    bool isOpen(const std::string& jobID) const;
    // The gate of an open job; none when no writer of it is open.
    std::shared_ptr<Gate> gate(const std::string& jobID) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::shared_ptr<Gate>, int>, std::less<>> open_;
};

} // namespace corvane::server
