/*
 * Checks the bookmark file lock against real files in a temporary directory made for each test:
 * how long it is held, that writers who load and save under it lose no entries, and that a path
 * whose directory can't be made gives an error. The bookmark path lies in a subdirectory that does
 * not exist yet, so taking the lock has to create it.
 */
#include "pkg/bookmarks/FileLock.hpp"
#include "pkg/bookmarks/Store.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace corvane::tools::bookmarks {
namespace {

namespace fs = std::filesystem;

class FileLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corv-bookmarks-lock-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/new/bookmarks.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Whether another open file description could take the lock now.
    bool free() const {
        const int fd = ::open((path_ + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        // A lock file that can't be opened counts as free, so true alone does not prove that the
        // file exists.
        if (fd < 0) {
            return true;
        }
        // LOCK_NB makes a held lock fail at once instead of blocking the test.
        const bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return got;
    }

    std::string dir_;
    std::string path_;
};

TEST_F(FileLockTest, HeldUntilDroppedAndPrivate) {
    {
        auto lock = FileLock::Acquire(path_);
        ASSERT_TRUE(lock.ok()) << lock.error().message();
        EXPECT_FALSE(free());
        struct stat st {};
        ASSERT_EQ(::stat((path_ + ".lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600);
        // Moving the object must carry the hold along; it ends only with the scope.
        FileLock moved = std::move(lock).value();
        EXPECT_FALSE(free());
    }
    EXPECT_TRUE(free());
    EXPECT_FALSE(fs::exists(path_)); // the lock makes no bookmark file
}

// Two writers that each open, keep and save under the lock both survive.
TEST_F(FileLockTest, LockedWritersLoseNothing) {
    auto writer = [this](const std::string& prefix) {
        for (int i = 0; i < 20; ++i) {
            auto lock = FileLock::Acquire(path_);
            ASSERT_TRUE(lock.ok());
            // Opened only once the lock is held: a store read earlier could miss the other
            // writer's last save and overwrite it.
            auto store = Store::Open(path_);
            ASSERT_TRUE(store.ok()) << store.error().message();
            Bookmark b;
            b.Name = prefix + std::to_string(i);
            b.Hz = 146'000'000 + static_cast<uint64_t>(i);
            b.Mode = "NFM";
            ASSERT_TRUE(store->Keep(b).ok());
            ASSERT_TRUE(store->Save().ok());
        }
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    auto store = Store::Open(path_);
    ASSERT_TRUE(store.ok());
    // Two writers with 20 distinct names each.
    EXPECT_EQ(store->List().size(), 40u);
}

TEST_F(FileLockTest, AnUnmakeableDirectoryIsAnError) {
    // A plain file stands where a directory is needed.
    const std::string blocker = dir_ + "/file";
    ASSERT_EQ(::close(::open(blocker.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    auto lock = FileLock::Acquire(blocker + "/bookmarks.json");
    ASSERT_FALSE(lock.ok());
    EXPECT_NE(lock.error().message().find(blocker), std::string::npos) << lock.error().message();
}

} // namespace
} // namespace corvane::tools::bookmarks
