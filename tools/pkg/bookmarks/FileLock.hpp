#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <string>

namespace corvane::tools::bookmarks {

// An advisory exclusive flock on "<path>.lock" (0600), held for the object's life, so that two
// writers of the bookmark file read, change and save it one after the other instead of the last
// rename undoing the first writer's change. Readers take none.
class FileLock {
public:
    // Waits for the lock; the file's directory is made when missing.
    static Result<FileLock> Acquire(const std::string& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace corvane::tools::bookmarks
