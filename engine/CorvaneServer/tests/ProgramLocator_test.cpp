/*
 * Checks how a program is found by its bare name: directories are tried in order, and the first
 * one holding an executable file of that name wins. The fixture builds a tree of small scripts
 * with chosen modes. The tests build locators from two lists, of which the second is searched
 * after the first, or let daemonDefault derive them from the running binary and PATH.
 */
#include "CorvaneServer/ProgramLocator.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace cs = corvane::server;
namespace fs = std::filesystem;

class ProgramLocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/corvane-locate-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // "/dirs/corv" is a directory named like the program. Directories normally carry execute
        // permission, so a permission check alone would accept it.
        for (const char* sub : {"/plain", "/exec", "/later", "/bin", "/dirs/corv"}) {
            fs::create_directories(dir_ + sub);
        }
        file(dir_ + "/plain/corv", 0644); // not executable: passed over
        file(dir_ + "/exec/corv", 0755);
        file(dir_ + "/later/corv", 0755);
        file(dir_ + "/later/worker", 0755);
        file(dir_ + "/bin/corv", 0755);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static void file(const std::string& path, mode_t mode) {
        // The unnamed stream closes at the end of this statement, so the text is written before
        // chmod sets the exact mode, independent of the umask.
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), mode);
    }

    std::string dir_;
};

TEST_F(ProgramLocatorTest, FirstExecutableInOrder) {
    const cs::ProgramLocator locator{{"", dir_ + "/dirs", dir_ + "/plain", dir_ + "/exec"},
                                     {dir_ + "/later"}};
    EXPECT_EQ(locator.find("corv"), dir_ + "/exec/corv"); // empty entry skipped, a directory is no program
    EXPECT_EQ(locator.find("worker"), dir_ + "/later/worker");
    EXPECT_FALSE(locator.find("missing"));
}

TEST_F(ProgramLocatorTest, NamesWithSlashesAreNeverLookedUp) {
    // dir_/bin/corv exists, relative to dir_ and to the entry alike.
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    const cs::ProgramLocator locator{{dir_}, {dir_}};
    for (const char* name : {"bin/corv", "/bin/sh", "./bin/corv", ""}) {
        EXPECT_FALSE(locator.find(name)) << name;
    }
    // Steps out of the temporary directory before TearDown removes it.
    ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(ProgramLocatorTest, EnvironmentPath) {
    const char* saved = std::getenv("PATH");
    const std::string path = saved == nullptr ? "" : saved;
    ::setenv("PATH", "/a::/b: x :", 1);
    // Empty entries are dropped but blanks are kept, unlike in the daemon's own list variables: "
    // x " is a valid directory name.
    EXPECT_EQ(cs::ProgramLocator::environmentPath(), (std::vector<std::string>{"/a", "/b", " x "}));
    ::setenv("PATH", (dir_ + "/later:" + dir_ + "/exec").c_str(), 1);
    const auto daemon = cs::ProgramLocator::daemonDefault();
    ASSERT_EQ(daemon.directories.size(), 1u);
    // daemonDefault's own directory is recognised by the test binary lying in it.
    EXPECT_TRUE(fs::exists(daemon.directories[0] + "/" + fs::path(program_invocation_name).filename().string()));
    // "later" precedes "exec" in this PATH, so the result is the reverse of the first test's.
    EXPECT_EQ(daemon.find("corv"), dir_ + "/later/corv");
    ::unsetenv("PATH");
    EXPECT_TRUE(cs::ProgramLocator::environmentPath().empty());
    if (saved != nullptr) {
        ::setenv("PATH", path.c_str(), 1);
    }
}

} // namespace
