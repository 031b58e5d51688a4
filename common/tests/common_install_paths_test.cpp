/*
 * Checks where the per-user service file belongs and how the running program finds its own path.
 * The service path is tested with explicit directories and then through the overload that reads
 * the process environment.
 */
#include "common/InstallPaths.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace cc = corvane::common;
namespace fs = std::filesystem;

// An absolute configHome is used directly, so "/c" gives "/c/systemd/user/...". Any other value
// falls back to ".config" under home.
TEST(InstallPaths, UserUnitFollowsTheConfigDirectory) {
    struct Case {
        const char* configHome;
        const char* home;
        const char* unit;
    } cases[] = {
        {"/c", "/h", "/c/systemd/user/com.quenlo.daemon.service"},
        {"", "/h", "/h/.config/systemd/user/com.quenlo.daemon.service"},
        // Relative values are ignored, as if unset.
        {"c", "/h", "/h/.config/systemd/user/com.quenlo.daemon.service"},
        {"./c", "/h", "/h/.config/systemd/user/com.quenlo.daemon.service"},
        {"~/c", "/h", "/h/.config/systemd/user/com.quenlo.daemon.service"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cc::UserUnitPath(c.configHome, c.home), c.unit) << c.configHome;
    }
}

// The variable changes between two calls in one process, so the second expectation fails if the
// first result were cached.
TEST(InstallPaths, UserUnitOfTheProcessEnvironment) {
    ::setenv("HOME", "/h", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(cc::UserUnitPath(), "/h/.config/systemd/user/com.quenlo.daemon.service");
    ::setenv("XDG_CONFIG_HOME", "/c", 1);
    EXPECT_EQ(cc::UserUnitPath(), "/c/systemd/user/com.quenlo.daemon.service");
}

TEST(InstallPaths, CurrentExecutableIsResolved) {
    const auto path = cc::CurrentExecutablePath();
    ASSERT_TRUE(path);
    EXPECT_TRUE(fs::path(*path).is_absolute());
    // Looks at the last component only; a link among the parent directories would not be noticed.
    EXPECT_FALSE(fs::is_symlink(*path));
    // The name the program was started by, as the C library kept it from argv[0].
    EXPECT_EQ(fs::path(*path).filename(), fs::path(program_invocation_name).filename());
}

} // namespace
