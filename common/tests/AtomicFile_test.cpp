/*
 * Runs the atomic file writer against real files in throwaway directories. Each case puts old
 * contents in place, calls writeFileAtomically, then checks the returned failure (empty on
 * success, else the step that failed and its details) together with what is left on disk. Listing
 * the directory matters as much as reading the target, since a leftover temporary shows only
 * there. The umask and the file size limit belong to the whole process, so the tests that change
 * them put them back before checking anything.
 */
#include "common/AtomicFile.hpp"
#include "common/tests/support/FileSizeLimit.hpp"
#include "common/tests/support/FileText.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace cc = corvane::common;
namespace fs = std::filesystem;

// A fresh directory, removed with everything in it.
struct Scratch {
    // Has no trailing slash, and is empty when the directory could not be made.
    std::string dir;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "corvane-atomic-XXXXXX").string();
        // mkdtemp replaces the six X's inside the buffer it is given, so pattern must be writable
        // and holds the real name afterwards.
        dir = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
        EXPECT_FALSE(dir.empty());
    }
    ~Scratch() {
        // With an error code, remove_all reports file system errors there instead of throwing out
        // of the destructor.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Joins as plain text, so a name may itself contain a slash, as "absent/labels.json" does
    // below.
    std::string operator/(const std::string& name) const { return dir + "/" + name; }
    // Lists one level only, and sorts because directory iteration has no defined order while the
    // tests compare whole lists.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};

using corvane::testing::contents;
using corvane::testing::put;

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644
// becomes 0644. When stat fails the test fails too, and the zeroed status gives 0.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A link at the exact temporary name must make the write fail, while a link at any other name must
// not disturb it. In both outcomes the link and whatever it points at stay as they were.
TEST(AtomicFile, SymlinkAtTheTemporaryIsNeverFollowed) {
    const struct {
        const char* name;
        std::string link;    // planted beside the target, relative to the scratch directory
        std::string pattern; // empty: the default random name
        bool victimExists;   // the link points at a file, or dangles
        bool refused;
    } cases[] = {
        {"fixed name, link to a file", "t.json.tmp", "t.json.tmp", true, true},
        {"fixed name, dangling link", "t.json.tmp", "t.json.tmp", false, true},
        // The name a writer once derived from its process id; a random one steps around it.
        {"random name, link at the old per-process name", "t.json.tmp-" + std::to_string(::getpid()), "",
         true, false},
        {"random name, link at the pattern itself", "t.json.tmp-XXXXXX", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string target = scratch / "t.json", victim = scratch / "victim";
        put(target, "old");
        if (c.victimExists) {
            put(victim, "victim's own");
        }
        // symlink does not need its target to exist, which is how the dangling cases are made.
        ASSERT_EQ(::symlink(victim.c_str(), (scratch / c.link).c_str()), 0);
        cc::AtomicWriteOptions options;
        if (!c.pattern.empty()) {
            options.temporaryPattern = scratch / c.pattern;
        }

        const auto failure = cc::writeFileAtomically(target, "secret", options);

        if (c.refused) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->step, cc::AtomicWriteStep::create);
            // Creating with O_CREAT and O_EXCL gives EEXIST for a symbolic link, dangling or not,
            // and does not follow it.
            EXPECT_EQ(failure->error, EEXIST);
            EXPECT_EQ(failure->file, scratch / c.link);
            EXPECT_EQ(contents(target), "old");
        } else {
            // The streamed text is evaluated only when the expectation fails, that is when a
            // failure exists, so reason() is not reached through an empty result.
            EXPECT_FALSE(failure) << failure->reason();
            EXPECT_EQ(contents(target), "secret");
        }
        // is_symlink examines the link itself, so it holds for a dangling link as well.
        EXPECT_TRUE(fs::is_symlink(scratch / c.link)) << "the planted link was replaced or removed";
        if (c.victimExists) {
            EXPECT_EQ(contents(victim), "victim's own");
        } else {
            EXPECT_FALSE(fs::exists(victim)) << "the dangling link was followed and its target created";
        }
    }
}

// Creating a file with mode 0644 under umask 077 would by itself leave 0600, so that case passes
// only if the mode is set regardless of the umask. The target starts as 0666, which none of the
// cases ask for, so a mode carried over from the old file would show as well.
TEST(AtomicFile, FinalModeIsTheRequestedOneWhateverTheUmask) {
    const struct {
        mode_t mode, umask;
    } cases[] = {{0600, 022}, {0644, 022}, {0644, 077}, {0640, 0}, {0600, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "mode " << c.mode << " umask " << c.umask);
        Scratch scratch;
        const std::string target = scratch / "unit.service";
        // Longer than the new text, so overwriting in place without truncating would leave a
        // visible tail.
        put(target, "an older and longer text");
        ::chmod(target.c_str(), 0666);
        // umask can only be read by setting it, so the old value is kept here. It is restored
        // before the first ASSERT, which would otherwise leave the test with the changed mask in
        // force.
        const mode_t saved = ::umask(c.umask);
        cc::AtomicWriteOptions options;
        options.mode = c.mode;
        const auto failure = cc::writeFileAtomically(target, "new", options);
        ::umask(saved);
        ASSERT_FALSE(failure) << failure->reason();
        EXPECT_EQ(contents(target), "new");
        EXPECT_EQ(modeOf(target), c.mode);
        EXPECT_EQ(scratch.names(), std::vector<std::string>{"unit.service"}) << "a temporary stayed";
    }
}

using corvane::testing::FileSizeLimit;

// The blocks make the write fail while creating, writing and renaming. Each checks that the old
// contents survive or, where there were none, that nothing appears.
TEST(AtomicFile, FailuresLeaveTheOldFileAndNoTemporary) {
    const std::string old = "the old file, whole\n";
    {
        SCOPED_TRACE("a write cut short");
        Scratch scratch;
        const std::string target = scratch / "map.json";
        put(target, old);
        std::optional<cc::AtomicWriteFailure> failure;
        {
            // The old text is 20 bytes, so the limit is 24: the 4096-byte write can store 24 bytes
            // and the next attempt gets EFBIG. The limit covers every file the process writes, so
            // the inner scope ends it before the checks can print anything.
            FileSizeLimit limit(old.size() + 4);
            failure = cc::writeFileAtomically(target, std::string(4096, 'n'));
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, cc::AtomicWriteStep::write);
        EXPECT_EQ(failure->error, EFBIG);
        EXPECT_TRUE(failure->file.starts_with(target + ".tmp-")) << failure->file;
        EXPECT_EQ(contents(target), old);
        EXPECT_EQ(scratch.names(), std::vector<std::string>{"map.json"});
    }
    {
        SCOPED_TRACE("a directory in the target's place");
        Scratch scratch;
        const std::string target = scratch / "taken";
        // A plain file cannot be renamed over a directory, so the write gets as far as its last
        // step and the finished temporary has to be removed.
        fs::create_directory(target);
        put(target + "/inside", old);
        const auto failure = cc::writeFileAtomically(target, "new");
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, cc::AtomicWriteStep::rename);
        // For a failed rename, file names the target and the temporary is reported separately.
        EXPECT_EQ(failure->file, target);
        EXPECT_TRUE(failure->temporary.starts_with(target + ".tmp-")) << failure->temporary;
        EXPECT_EQ(failure->reason(), "Is a directory");
        EXPECT_EQ(contents(target + "/inside"), old);
        EXPECT_EQ(scratch.names(), std::vector<std::string>{"taken"});
    }
    {
        SCOPED_TRACE("a stale file at a fixed temporary name");
        Scratch scratch;
        const std::string target = scratch / "p.pid";
        put(target, old);
        put(scratch / "p.pid.tmp", "stale");
        cc::AtomicWriteOptions fixed;
        // Without X's the pattern is the exact name, so a file already there blocks the write and
        // must be neither reused nor deleted.
        fixed.temporaryPattern = target + ".tmp";
        const auto failure = cc::writeFileAtomically(target, "new", fixed);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, cc::AtomicWriteStep::create);
        EXPECT_EQ(contents(target), old);
        EXPECT_EQ(contents(scratch / "p.pid.tmp"), "stale") << "another's file was opened";
    }
    {
        SCOPED_TRACE("a missing directory: nothing is created, the name drawn is the pattern's");
        Scratch scratch;
        // The X's stand before a suffix here, so the random part has to be filled in mid-name with
        // ".tmp" kept.
        const std::string pattern = scratch / "absent/.labels-XXXXXX.tmp";
        cc::AtomicWriteOptions options;
        options.temporaryPattern = pattern;
        const auto failure = cc::writeFileAtomically(scratch / "absent/labels.json", "new", options);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, cc::AtomicWriteStep::create);
        EXPECT_EQ(failure->error, ENOENT);
        // Each X is replaced by one character, so the drawn name is as long as the pattern and
        // differs only in the middle.
        ASSERT_EQ(failure->file.size(), pattern.size());
        EXPECT_TRUE(failure->file.starts_with(scratch / "absent/.labels-")) << failure->file;
        EXPECT_TRUE(failure->file.ends_with(".tmp")) << failure->file;
        EXPECT_NE(failure->file, pattern);
        EXPECT_TRUE(scratch.names().empty());
    }
}

} // namespace
