#pragma once

#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::testing {

// A file's permission bits; a failure of the test when it cannot be read.
inline mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

} // namespace corvane::testing
