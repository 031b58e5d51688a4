/*
 * Exercises the lock file that keeps two daemons off one socket path, using real files in a
 * temporary directory. The lock is held for the lifetime of a SocketLock: the constructor takes
 * "<socket>.lock" or throws EngineError, and the destructor removes the file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "CorvaneDaemon/SocketLock.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::daemon {
namespace {

class SocketLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/corvane-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        socket_ = dir_ + "/d.sock";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    bool exists(const std::string& path) const { return std::filesystem::exists(path); }

    std::string dir_;
    std::string socket_;
};

TEST_F(SocketLockTest, SecondHolderIsRefusedAndFirstKeepsItsFile) {
    // Held by pointer so the test can release it midway with reset().
    auto first = std::make_unique<SocketLock>(socket_);
    EXPECT_EQ(first->path(), socket_ + ".lock");
    struct stat info {};
    ASSERT_EQ(::stat(first->path().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    try {
        // Both holders are in one process, so the refusal cannot rest on a lock owned per process,
        // such as fcntl's F_SETLK, which would be granted again.
        SocketLock second(socket_);
        ADD_FAILURE() << "second lock taken";
    } catch (const engine::EngineError& error) {
        EXPECT_EQ(error.code(), engine::EngineError::Code::socketInUse);
        EXPECT_EQ(error.message(), "another corvaned is listening on " + socket_);
    }
    // The refused attempt must leave the holder's file in place.
    EXPECT_TRUE(exists(socket_ + ".lock"));
    first.reset();
    EXPECT_FALSE(exists(socket_ + ".lock"));
    SocketLock third(socket_); // free again
}

TEST_F(SocketLockTest, LeftOverLockFileIsTaken) {
    // The temporary stream closes at the end of the statement, leaving a file that exists but that
    // nobody holds. Existence alone must not count as locked.
    std::ofstream(socket_ + ".lock") << "left by a daemon that crashed";
    { SocketLock lock(socket_); }
    EXPECT_FALSE(exists(socket_ + ".lock"));
}

TEST_F(SocketLockTest, MissingDirectoryIsAnError) {
    try {
        SocketLock lock(dir_ + "/missing/d.sock");
        ADD_FAILURE() << "lock taken";
    } catch (const engine::EngineError& error) {
        EXPECT_EQ(error.code(), engine::EngineError::Code::internalError);
        // The target is the lock file's path, not the socket's.
        EXPECT_EQ(error.target(), dir_ + "/missing/d.sock.lock");
    }
}

} // namespace
} // namespace corvane::daemon
