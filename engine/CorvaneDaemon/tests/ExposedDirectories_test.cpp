/*
 * Runs the check for directories that other users can enter or read against real directories, made
 * with exact modes under a temporary directory of each test's own. The first test fixes the
 * warning text for one labelled directory mode by mode, the second what reaches the daemon's log
 * for a whole list. SetUp has to succeed before made() can be used, since each path is built on
 * dir_.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CorvaneDaemon/ExposedDirectories.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::daemon {
namespace {

class ExposedDirectoriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/corvane-exposed-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A directory under the test's own, with exactly `mode`.
    std::string made(const std::string& name, ::mode_t mode) {
        // mkdir's mode is cut down by the process umask, so the exact mode is set by a separate
        // chmod. With a umask of 077, mkdir alone would turn 0755 into 0700 and the warning cases
        // would fail.
        const std::string path = dir_ + "/" + name;
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
        return path;
    }

    std::string dir_;
};

TEST_F(ExposedDirectoriesTest, WarnsForGroupOrOtherAccessOnly) {
    // Any group or other bit gives a warning, and a read bit among them decides the wording: 0704
    // & 0044 is 0004, so "readable", while 0711 & 0044 is 0, so "open".
    struct Case {
        ::mode_t mode;
        const char* warning; // the text after the path, or none
    } cases[] = {
        {0700, nullptr},
        {0500, nullptr},
        {0755, " is readable by other users (mode 0755); chmod 700 it to keep its files private"},
        {0750, " is readable by other users (mode 0750); chmod 700 it to keep its files private"},
        {0704, " is readable by other users (mode 0704); chmod 700 it to keep its files private"},
        {0711, " is open to other users (mode 0711); chmod 700 it to keep its files private"},
        {0770, " is readable by other users (mode 0770); chmod 700 it to keep its files private"},
    };
    for (const auto& c : cases) {
        // The mode is printed in decimal, so 0755 gives "m493"; distinct modes keep the names from
        // colliding.
        const std::string path = made("m" + std::to_string(c.mode), c.mode);
        SCOPED_TRACE(path);
        const auto warning = exposedDirectoryWarning({"store", path});
        if (c.warning == nullptr) {
            // The streamed text is evaluated only when the expectation fails, so an empty optional
            // is not dereferenced here.
            EXPECT_FALSE(warning) << *warning;
        } else {
            ASSERT_TRUE(warning);
            EXPECT_EQ(*warning, "store directory " + path + c.warning);
        }
    }
    // A directory that does not exist gives no warning.
    EXPECT_FALSE(exposedDirectoryWarning({"store", dir_ + "/absent"}));
}

TEST_F(ExposedDirectoriesTest, OneWarningPerExposedDirectoryAtStart) {
    const std::string open = made("data", 0755);
    const std::string closed = made("store", 0700);
    const std::string recordings = made("recordings", 0750);
    engine::ScopedLogCapture capture(spdlog::level::warn);
    auto log = engine::logger("corvane.daemon");
    // The path labelled "data" comes again as "store" but is expected in the log once, under its
    // first label. The 0700 directory and the absent one add nothing, so five entries give two
    // warnings, in list order.
    warnAboutExposedDirectories({{"data", open},
                                 {"store", closed},
                                 {"recordings", recordings},
                                 {"store", open},
                                 {"x", dir_ + "/none"}},
                                *log);
    const std::vector<std::string> expected = {
        "data directory " + open +
            " is readable by other users (mode 0755); chmod 700 it to keep its files private",
        "recordings directory " + recordings +
            " is readable by other users (mode 0750); chmod 700 it to keep its files private",
    };
    EXPECT_EQ(capture.messages(spdlog::level::warn), expected);
}

} // namespace
} // namespace corvane::daemon
