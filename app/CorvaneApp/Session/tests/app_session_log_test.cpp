/*
 * Checks the app's log: the shape of its lines, file permissions, rotation by size, places it
 * cannot open, whole lines under several threads, and the level and path taken from the
 * environment. The fixture hands the log a descriptor of a file in a temporary directory in place
 * of standard error, so both outputs can be read back and compared. The level tests use a
 * recording logger instead of files.
 */
#include "CorvaneClient/Display/FeedModels.hpp"
#include "Session/AppLog.hpp"
#include "SessionHarness.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::app {
namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A final newline adds no empty entry, so the size is the number of log lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        out.push_back(l);
    }
    return out;
}

// The mask keeps the permission bits and removes the file type. If `stat` fails, the expectation
// reports it and the zeroed struct gives 0.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

struct LogTest : ::testing::Test {
    corvane::testing::TempDir dir{"corv-applog"};
    std::string errPath = dir.path() + "/stderr";
    // Declared after the directory and path it needs. Append mode lets several logs of one test
    // share the descriptor without overwriting each other's lines; the fixture closes it at the
    // end.
    int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

    ~LogTest() override { ::close(errFd); }
    AppLog::Outputs outputs() const { return {errFd, false}; }
};

TEST_F(LogTest, TheFileAndStandardErrorGetTheSameLines) {
    // Neither `state` nor `Corvane` exists yet, so opening the log has to create both, and the
    // mode of each is checked below.
    const std::string path = dir.path() + "/state/Corvane/app.log";
    {
        AppLog log(path, outputs());
        ASSERT_TRUE(log.fileOpen());
        log.log("session", "start: socket /tmp/corvane.sock");
        // The message holds a real line break. The log must write it as a backslash and an n,
        // otherwise the file would have three lines instead of two.
        log.log("bookmark", "chirp: row 2: \"146.52\nx\" skipped");
        log.flush();
    }
    const std::string file = slurp(path);
    EXPECT_EQ(file, slurp(errPath));
    const auto l = lines(file);
    ASSERT_EQ(l.size(), 2u);
    const std::regex shape(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z session: start: socket /tmp/corvane\.sock)");
    EXPECT_TRUE(std::regex_match(l[0], shape)) << l[0];
    EXPECT_TRUE(l[1].ends_with(R"( bookmark: chirp: row 2: "146.52\nx" skipped)")) << l[1];
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.path() + "/state/Corvane"), 0700u);
    EXPECT_EQ(modeOf(dir.path() + "/state"), 0700u);

    // A later run appends.
    AppLog(path, outputs()).log("session", "second run");
    EXPECT_EQ(lines(slurp(path)).size(), 3u);
}

TEST_F(LogTest, RotatesOnlyAFileLargerThanFiveMebibytes) {
    struct Case {
        size_t bytes;
        // Five mebibytes are 5 × 1,048,576 = 5,242,880 bytes: a file of exactly that size stays,
        // and one byte more moves it.
        bool moved;
    } cases[] = {{5'242'880, false}, {5'242'881, true}};
    for (const Case& c : cases) {
        const std::string path = dir.path() + "/app-" + std::to_string(c.bytes) + ".log";
        // Both temporary streams close at the end of their statements, so the contents are on disk
        // before the log opens. The older `.1` file shows whether a move replaces it.
        std::ofstream(path + ".1") << "older\n";
        std::ofstream(path) << std::string(c.bytes, 'x');
        AppLog(path, outputs()).log("session", "after");
        const auto size = std::filesystem::file_size(path);
        if (c.moved) {
            EXPECT_EQ(std::filesystem::file_size(path + ".1"), c.bytes);
            // After a move the log holds just the new line; without one, that line is appended to
            // the old contents.
            EXPECT_LT(size, 100u);
        } else {
            EXPECT_EQ(slurp(path + ".1"), "older\n");
            EXPECT_GT(size, c.bytes);
        }
    }
}

TEST_F(LogTest, AnUnwritablePlaceStillReachesStandardError) {
    // A file where the directory should be, and a link in the log's place.
    std::ofstream(dir.path() + "/blocker") << "";
    // The parent of the path is a regular file, so no directory can be made there and the log file
    // cannot open.
    AppLog blocked(dir.path() + "/blocker/app.log", outputs());
    EXPECT_FALSE(blocked.fileOpen());
    blocked.log("session", "still heard");
    // The link's target does not exist. Opening through the link with creation allowed would make
    // that file, so its absence below shows the link was not followed.
    std::filesystem::create_symlink(dir.path() + "/elsewhere.log", dir.path() + "/linked.log");
    AppLog linked(dir.path() + "/linked.log", outputs());
    EXPECT_FALSE(linked.fileOpen());
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/elsewhere.log"));
    linked.log("session", "heard too");
    const auto l = lines(slurp(errPath));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_TRUE(l[0].ends_with("session: still heard"));
    EXPECT_TRUE(l[1].ends_with("session: heard too"));
}

TEST_F(LogTest, ThreadsNeverMixALine) {
    const std::string path = dir.path() + "/app.log";
    AppLog log(path, outputs());
    const std::string longText(3000, 'y');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied, as the loop changes it; the rest is taken by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                log.log("feed", std::to_string(t) + ":" + longText);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const auto l = lines(slurp(path));
    // Four threads of 200 lines give 800. Two mixed messages would change this count or leave a
    // line without its full text at the end.
    ASSERT_EQ(l.size(), 800u);
    for (const std::string& line : l) {
        ASSERT_TRUE(line.ends_with(":" + longText)) << line.substr(0, 60);
    }
    // The order must agree as well: equal contents mean that no thread got between the two outputs
    // of another's line.
    EXPECT_EQ(slurp(path), slurp(errPath));
}

// At trace level the waterfall's signposts reach the log; at info, or with a level the app does
// not know (said once), they are only counted.
TEST(AppLogLevelTest, TraceWritesTheSignposts) {
    struct Case {
        std::optional<std::string> level;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"trace", {"waterfall: row seq=7", "waterfall: draw seq=7 0.001500 s"}},
        {std::nullopt, {}},
        {"info", {}},
        {"", {}},
        {"TRACE",
         {"session: CORVANE_APP_LOG_LEVEL \"TRACE\" is not a level the app knows, so it logs at info; set "
          "trace to also log the waterfall's rows and draws"}},
    };
    // An empty level acts like an unset one and brings no complaint, while "TRACE" shows that
    // matching depends on case. Each case has its own logger and signposts, so both counts end at
    // 1.
    for (const Case& c : cases) {
        Environment env;
        if (c.level) {
            env["CORVANE_APP_LOG_LEVEL"] = *c.level;
        }
        auto log = std::make_shared<testing::RecordingLogger>();
        WaterfallSignposts signposts;
        AppLog::followLevel(env, log, signposts);
        signposts.row(7);
        signposts.draw(7, 0.0015);
        EXPECT_EQ(log->lines(), c.lines) << c.level.value_or("(unset)");
        EXPECT_EQ(signposts.rows(), 1u);
        EXPECT_EQ(signposts.draws(), 1u);
    }
}

TEST(AppLogPathTest, FromTheEnvironment) {
    EXPECT_EQ(AppLog::defaultPath({{"CORVANE_APP_LOG", "relative/app.log"}}), "relative/app.log");
    // An empty value gives the same fallback as an unset one, whereas a relative path is returned
    // as it stands.
    const std::string fallback = AppLog::defaultPath({{"CORVANE_APP_LOG", ""}});
    EXPECT_TRUE(fallback.ends_with("/Corvane/app.log")) << fallback;
    EXPECT_EQ(AppLog::defaultPath({}), fallback);
}

} // namespace
} // namespace corvane::app
