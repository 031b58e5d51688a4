#pragma once

#include <string>

namespace corvane::testing {

// A fresh directory /tmp/<prefix>-XXXXXX, removed with everything in it. Under /tmp rather than
// $TMPDIR so that a Unix socket inside it stays within the 107 bytes such a path may hold.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "corv-fake");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace corvane::testing
