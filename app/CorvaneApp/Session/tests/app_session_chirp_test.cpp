/*
 * Runs CHIRP CSV imports against a session whose bookmarks live in a temporary directory, then
 * checks three things together: the session's fields, the log lines and the bytes on disk. Most
 * tests place a CSV, drive the import task to its end through the harness queue, and load a second
 * store from the same path to see what was really saved. A refused or failed import has to leave
 * an error and no notice, with neither the list nor the file changed. The last test builds its own
 * harness, because it needs a real file thread that it can hold up.
 */
#include "SessionHarness.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;

// Serves as fixture name, copied file name and text in the notice; without its extension it is
// also the tag expected on every imported bookmark.
const std::string kExport = "EU LPD and PMR Channels.csv";

// Replaces whatever the file held. The stream is a temporary, so it is closed and its bytes are
// out before the next statement reads the path.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A session whose bookmark file lies in a temporary directory, loaded as start-up leaves it.
class ImportCHIRPTest : public ::testing::Test {
protected:
    // The path goes into the environment before the session opens. No file exists yet, and the
    // load must accept that. Settling here drains what opening announced, so a later import
    // returns only its own announcements.
    void SetUp() override {
        bookmarksPath_ = dir_.path() + "/bookmarks.json";
        h_.environment["CORVANE_BOOKMARKS"] = bookmarksPath_;
        session_ = &h_.open();
        session_->f_.bookmarks.load();
        h_.settle();
    }

    // Runs one import to its end; the fields announced meanwhile.
    std::vector<FieldSet> import(const std::string& path) {
        // The task stays in a local while the queue runs, since the import finishes through queued
        // work. The check does not abort, so a stuck import still returns and the caller's own
        // checks report too.
        Task<> t = session_->importCHIRP(path);
        EXPECT_TRUE(h_.queue->runUntil([&] { return t.done(); }));
        return h_.settle();
    }
    std::string place(const std::string& name) const { return dir_.path() + "/" + name; }
    std::vector<std::string> logged(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : h_.log->lines()) {
            if (l.starts_with(prefix)) {
                out.push_back(l);
            }
        }
        return out;
    }

    // Declared before the harness and so destroyed after it: the directory is still there while
    // the session is torn down.
    corvane::testing::TempDir dir_{"corv-chirp"};
    std::string bookmarksPath_;
    testing::SessionHarness h_;
    testing::OpenSession* session_ = nullptr;
};

TEST_F(ImportCHIRPTest, AnExportIsAddedThenRefreshed) {
    const std::string path = place(kExport);
    fs::copy_file(std::string(CORVANE_CHIRP_FIXTURES) + "/" + kExport, path);
    const std::vector<FieldSet> announced = import(path);
    ASSERT_FALSE(session_->fields().lastError) << session_->fields().lastError->message();
    const auto& bookmarks = session_->fields().bookmarks.bookmarks();
    ASSERT_FALSE(bookmarks.empty());
    // The count and the ids are copied out before the second import, as the reference above
    // follows the live list and could not show what changed.
    const std::string n = std::to_string(bookmarks.size());
    EXPECT_EQ(session_->fields().notice,
              "Imported " + n + " from " + kExport + ": " + n + " added, 0 updated, 0 skipped");
    // One announcement must carry both fields, so an observer never sees the new list without its
    // notice.
    EXPECT_TRUE(std::any_of(announced.begin(), announced.end(),
                            [](const FieldSet& f) { return f.contains(Field::bookmarks) && f.contains(Field::notice); }));
    std::set<std::string> ids;
    for (const auto& [id, b] : bookmarks) {
        ids.insert(id);
        EXPECT_EQ(b.Tags, std::vector<std::string>{"EU LPD and PMR Channels"}) << b.Name;
    }

    // Saved: the file reads back as the session holds it.
    BookmarkStore saved(bookmarksPath_);
    saved.load();
    EXPECT_EQ(saved.bookmarks(), bookmarks);

    import(path);
    EXPECT_EQ(session_->fields().notice,
              "Imported " + n + " from " + kExport + ": 0 added, " + n + " updated, 0 skipped");
    // A repeat import must match the bookmarks it made earlier: equal id sets mean they were
    // updated in place, not removed and added again.
    std::set<std::string> again;
    for (const auto& [id, b] : session_->fields().bookmarks.bookmarks()) {
        again.insert(id);
    }
    EXPECT_EQ(again, ids);
    EXPECT_EQ(logged("shown: notice: Imported ").size(), 2u);
}

TEST_F(ImportCHIRPTest, SkippedLinesAndWarningsAreLoggedAndCounted) {
    const std::string path = place("club.csv");
    writeFile(path, "Location,Name,Frequency,Tone,rToneFreq,Mode,Duplex,Offset\r\n"
                    "1,Rpt,146.52,Tone,88.50,FM,+,0.6\r\n"
                    "2,Blank,,,,FM,,\r\n"
                    "3,Odd,\"146,52\",,,FM,,\r\n"
                    "4,Fine,145.5,,,NFM,off,\r\n");
    import(path);
    EXPECT_EQ(session_->fields().notice, "Imported 2 from club.csv: 2 added, 0 updated, 2 skipped");
    const std::vector<std::string> want = {
        "bookmark: club.csv line 3: frequency is blank",
        "bookmark: club.csv line 4: frequency \"146,52\" is not a number",
        "bookmark: club.csv line 2: tone \"88.50\" is not a CTCSS tone or a DCS code; left empty",
    };
    EXPECT_EQ(logged("bookmark: "), want);
}

TEST_F(ImportCHIRPTest, RefusedFilesChangeNothing) {
    const std::string fifo = place("radio.csv");
    // Opening a FIFO that has no writer normally blocks a reader, so an import that opened it like
    // a plain file could hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = place("large.csv");
    {
        std::ofstream out(large, std::ios::binary);
        out << "Location,Name,Frequency\n";
        const std::string line = "1,A,146.52\n";
        // The shift gives 5,242,880 bytes of rows, past the 4 MiB limit of 4,194,304.
        for (size_t written = 0; written < 5u << 20; written += line.size()) {
            out << line;
        }
    }
    // The file name is valid UTF-8 and must come through in the message; the contents hold a lone
    // E9 byte followed by a comma, which is not.
    const std::string latin1 = place("caf\xC3\xA9.csv");
    writeFile(latin1, "Location,Name,Frequency\n1,Caf\xE9,146.52\n");
    const std::string noFrequency = place("contacts.csv");
    writeFile(noFrequency, "Name,Number\nA,1\n");
    fs::create_directory(place("folder.csv"));
    writeFile(bookmarksPath_, "{\"bookmarks\": {}}");
    const std::string before = fileBytes(bookmarksPath_);

    struct Case {
        std::string path;
        std::string code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {fifo, "CHIRP_UNREADABLE", "radio.csv could not be read: it is not a regular file"},
        {large, "CHIRP_UNREADABLE", "large.csv could not be read: it is larger than 4 MiB"},
        {latin1, "CHIRP_UNREADABLE", "caf\xC3\xA9.csv could not be read: it is not UTF-8 text"},
        {place("folder.csv"), "CHIRP_UNREADABLE", "folder.csv could not be read: it is not a regular file"},
        {place("gone.csv"), "CHIRP_UNREADABLE", "gone.csv could not be read: no such file or directory"},
        {noFrequency, "CHIRP_NO_FREQUENCY", "contacts.csv has no Frequency column; is it a CHIRP CSV export?"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, or the error left by the previous one could satisfy the checks.
        session_->setLastError(std::nullopt);
        import(c.path);
        ASSERT_TRUE(session_->fields().lastError) << c.path;
        EXPECT_EQ(session_->fields().lastError->code(), c.code) << c.path;
        EXPECT_EQ(session_->fields().lastError->message(), c.message) << c.path;
        EXPECT_EQ(session_->fields().lastError->target(), c.path) << c.path;
        EXPECT_FALSE(session_->fields().notice) << c.path;
        EXPECT_TRUE(session_->fields().bookmarks.bookmarks().empty()) << c.path;
        EXPECT_EQ(fileBytes(bookmarksPath_), before) << c.path;
    }
    EXPECT_EQ(logged("shown: error: CHIRP_").size(), cases.size());
}

TEST_F(ImportCHIRPTest, AStoreThatDidNotLoadIsNotOverwritten) {
    writeFile(bookmarksPath_, "{\"bookmarks\": [");
    // The failed load leaves the session with a store that is not loaded, the state in which an
    // import must not write.
    EXPECT_THROW(session_->f_.bookmarks.load(), BookmarkError);
    const std::string path = place("club.csv");
    writeFile(path, "Name,Frequency\nA,146.52\n");
    import(path);
    ASSERT_TRUE(session_->fields().lastError);
    EXPECT_EQ(session_->fields().lastError->code(), "BOOKMARKS_UNREADABLE");
    EXPECT_EQ(session_->fields().lastError->message(),
              bookmarksPath_ + " could not be read, so nothing was written. Fix that file, or move it aside, "
                               "and the list reloads.");
    EXPECT_EQ(session_->fields().lastError->target(), bookmarksPath_);
    EXPECT_FALSE(session_->fields().notice);
    EXPECT_EQ(fileBytes(bookmarksPath_), "{\"bookmarks\": [");
}

TEST_F(ImportCHIRPTest, AFailedSaveKeepsNothingOfTheImport) {
    // Read while its folder was missing; a file has taken the folder's name since.
    const std::string gone = place("gone") + "/bookmarks.json";
    // With the parent folder missing, the load succeeds as an empty list. The plain file then
    // created under the folder's name makes any write below it fail, so the error comes from the
    // save and not from the read.
    session_->store(Field::bookmarks, session_->f_.bookmarks, BookmarkStore(gone));
    session_->f_.bookmarks.load();
    writeFile(place("gone"), "not a folder");
    const std::string path = place("club.csv");
    writeFile(path, "Name,Frequency\nA,146.52\n");
    import(path);
    ASSERT_TRUE(session_->fields().lastError);
    EXPECT_EQ(session_->fields().lastError->code(), "BOOKMARKS_UNWRITABLE");
    // Only the start is compared; the reason after the colon is left open.
    EXPECT_EQ(session_->fields().lastError->message().rfind("bookmarks.json could not be written: ", 0), 0u)
        << session_->fields().lastError->message();
    EXPECT_EQ(session_->fields().lastError->target(), gone);
    EXPECT_FALSE(session_->fields().notice);
    EXPECT_TRUE(session_->fields().bookmarks.bookmarks().empty());
    EXPECT_EQ(fileBytes(place("gone")), "not a folder");
}

TEST_F(ImportCHIRPTest, AnotherProgramsSaveIsKept) {
    // corv adds a bookmark after the session loaded the file; the import reads it in first.
    BookmarkStore other(bookmarksPath_);
    other.load();
    // The session's own list does not have this bookmark, so an import that saved that list as it
    // stood would drop it.
    const Bookmark theirs = other.add("Theirs", 433'500'000, v1::NFM, 12500);
    other.save();
    const std::string path = place("club.csv");
    writeFile(path, "Name,Frequency\nA,146.52\n");
    import(path);
    ASSERT_FALSE(session_->fields().lastError) << session_->fields().lastError->message();
    BookmarkStore saved(bookmarksPath_);
    saved.load();
    EXPECT_EQ(saved.bookmarks().size(), 2u);
    EXPECT_EQ(saved.bookmarks().at(theirs.ID), theirs);
}

// The import's write waits its turn on the file-writes pool, behind a save already there, and the
// GUI thread goes on meanwhile.
TEST(ImportCHIRPTurnTest, TheImportIsWrittenInTurnOffTheGUIThread) {
    corvane::testing::TempDir dir{"corv-chirp-turn"};
    const std::string bookmarks = dir.path() + "/bookmarks.json";
    testing::SessionHarness h;
    // Swapped in before the session opens. With a single thread, the held job below keeps every
    // later write waiting.
    h.files = std::make_shared<CallPool>(1, "corvane.files");
    h.environment["CORVANE_BOOKMARKS"] = bookmarks;
    testing::OpenSession& s = h.open();
    s.f_.bookmarks.load();
    // Declared after the harness, so an early return destroys the promise first, which wakes the
    // waiting job before the pool goes away.
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    ASSERT_TRUE(h.files->submit([held] { held.wait(); }));
    const std::string path = dir.path() + "/club.csv";
    writeFile(path, "Name,Frequency\nA,146.52\n");

    // A rise in this counter shows that the import has reached its save. Waiting for that, or for
    // the task to end, gives the import time to go wrong before the two checks that nothing was
    // written.
    const uint64_t saves = s.f_.bookmarkSaves;
    Task<> t = s.importCHIRP(path);
    h.runQueuedUntil([&] { return s.f_.bookmarkSaves > saves || t.done(); });
    EXPECT_FALSE(t.done()) << "the import was written on the GUI thread, ahead of the save before it";
    EXPECT_FALSE(fs::exists(bookmarks));
    release.set_value();
    ASSERT_TRUE(h.runQueuedUntil([&] { return t.done(); }));
    EXPECT_EQ(s.fields().notice, "Imported 1 from club.csv: 1 added, 0 updated, 0 skipped");
    BookmarkStore saved(bookmarks);
    saved.load();
    EXPECT_EQ(saved.bookmarks().size(), 1u);
}

} // namespace
} // namespace corvane::app
