#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace corvane::server {

// Why a private file could not be written; what() is the message itself.
class PrivateFileError : public std::exception {
public:
    explicit PrivateFileError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Replaces the file at `path` whole with `data`, mode 0600: a temporary "<path>.tmp-<random>" beside it
// is created (never over a file or symlink already there), written, synced and renamed over the target,
// and the directory is synced, so a reader or a crash sees the old file or the new one. Creates no
// directory. Throws PrivateFileError; the target is then as it was (unless only the directory sync
// failed) and no temporary of this write stays.
// Two writes of one path must not overlap: every user serialises its own. Without `durable` nothing
// is synced: still atomic for readers, but a crash may lose the replacement.
void writePrivateFile(std::string_view data, const std::string& path, bool durable = true);

// Removes every "<path>.tmp-*" a crashed writer left beside `path`, whatever its process id. Call it only
// when no write of that path can be running (its owner, before reading it). Never fails.
void sweepPrivateFileTemporaries(const std::string& path) noexcept;

} // namespace corvane::server
