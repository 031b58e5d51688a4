#pragma once

#include <exception>
#include <string>
#include <vector>

namespace corvane::server {

// Why the daemon's output cannot go to its log file.
class LogFileError : public std::exception {
public:
    LogFileError(std::string path, std::string reason);

    const std::string& path() const noexcept { return path_; } // after tilde expansion
    const std::string& reason() const noexcept { return reason_; }
    // "cannot write the log file <path>: <reason>"
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string path_;
    std::string reason_;
    std::string text_;
};

// Appends everything written to `descriptors` to `logFile` ("~/" is the home directory): its
// directory is created with missing parents, the file opened append-only (0644, close-on-exec) and
// duplicated onto each descriptor in order. Throws LogFileError; descriptors already redirected
// when a later one fails stay redirected.
void appendOutput(const std::string& logFile, const std::vector<int>& descriptors = {1, 2});

} // namespace corvane::server
