#include "SessionHarness.hpp"
#include "common/tests/support/FileSizeLimit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;
using testing::OpenSession;
using testing::SessionHarness;
using testing::fileBytes;

constexpr uint64_t tuned = 446'006'250;

// A disk that holds the file work queued behind it until the test lets it go, and lets go on any way
// out, or the pool's thread never ends.
class HeldDisk {
public:
    explicit HeldDisk(CallPool& files) {
        files.submit([held = disk_.get_future().share()] { held.wait(); });
    }
    ~HeldDisk() { letGo(); }
    void letGo() {
        if (!std::exchange(released_, true)) {
            disk_.set_value();
        }
    }

private:
    std::promise<void> disk_;
    bool released_ = false;
};

// The window tuned to 446.00625 MHz NFM 12.5 kHz, its bookmarks in a file of its own.
struct BookmarksTest : ::testing::Test {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("corvane-bm-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::path file = dir / "bookmarks.json";
    SessionHarness h;
    OpenSession* session = nullptr;

    BookmarksTest() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        h.environment["CORVANE_BOOKMARKS"] = file.string();
    }
    ~BookmarksTest() override {
        if (session != nullptr) {
            session->stop();
        }
        std::filesystem::remove_all(dir);
    }
    OpenSession& open() {
        OpenSession& s = h.open();
        s.reloadBookmarks();
        h.settle();
        v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_center_hz(446'000'000);
        v1::Channel ch;
        ch.set_channel_id("chn_1");
        ch.set_capture_id("cap_1");
        ch.set_offset_hz(6'250);
        ch.set_mode(v1::NFM);
        ch.set_bandwidth_hz(12'500);
        h.holdLive(s, cap, ch);
        session = &s;
        return s;
    }
    // What another program finds in the file.
    BookmarkStore onDisk() const {
        BookmarkStore s(file.string());
        s.load();
        return s;
    }
    void saved() {
        // The harness runs file work inline: a save has landed once the queue ran.
        h.queue->runQueued();
    }
    // With a file thread of its own: everything queued on it has run, and its answers have landed.
    void fileThreadDone() {
        std::promise<void> done;
        h.files->submit([&done] { done.set_value(); });
        done.get_future().wait();
        h.settle();
    }
    // Another program's file of two bookmarks, and the same file once it removed Calling.
    static constexpr const char* callingAndSimplex = R"({"bookmarks": {
  "bm_calling": {"bandwidth_hz": 12500, "hz": 145500000, "mode": "NFM", "name": "Calling", "updated_ns": 1},
  "bm_simplex": {"bandwidth_hz": 12500, "hz": 145550000, "mode": "NFM", "name": "Simplex", "updated_ns": 1}}})";
    std::string withoutCalling() const {
        const std::filesystem::path theirs = dir / "theirs.json";
        std::ofstream(theirs, std::ios::binary | std::ios::trunc) << callingAndSimplex;
        BookmarkStore tool(theirs.string());
        tool.load();
        tool.remove("bm_calling");
        return tool.encoded();
    }
    // The file holds `bytes`, read by the window's reload with no error left on show.
    OpenSession& readAfresh(const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        OpenSession& s = session != nullptr ? *session : open();
        s.reloadBookmarks();
        fileThreadDone();
        s.setLastError(std::nullopt);
        return s;
    }
    std::vector<std::string> names(const BookmarkStore& s) const {
        std::vector<std::string> out;
        for (const Bookmark& b : s.list()) {
            out.push_back(b.Name);
        }
        return out;
    }
    std::vector<std::string> bookmarkLog() const { return h.log->linesOf("bookmark"); }
};

TEST_F(BookmarksTest, EditsChangeTheStoreAtOnceAndTheFileBehindIt) {
    OpenSession& s = open();
    s.bookmarkCurrent();
    EXPECT_EQ(s.fields().bookmarks.list().size(), 1u) << "in memory at once";
    const Bookmark added = s.fields().bookmarks.list().at(0);
    EXPECT_EQ(s.fields().editingBookmarkID, added.ID);
    saved();
    EXPECT_EQ(bookmarkLog().back(), "added " + added.Name + " at 446006250 Hz");
    EXPECT_EQ(names(onDisk()), std::vector<std::string>{added.Name});

    struct Case {
        const char* name;
        std::function<void(OpenSession&, const Bookmark&)> edit;
        std::optional<std::string> line; // none: nothing changes
        std::function<bool(const Bookmark&)> holds;
    };
    const std::vector<Case> cases = {
        {"a rename", [](OpenSession& s, const Bookmark& b) { s.rename(b, "  Repeater DB0XYZ \n"); },
         "renamed " + added.Name + " -> Repeater DB0XYZ at 446006250 Hz",
         [](const Bookmark& b) { return b.Name == "Repeater DB0XYZ"; }},
        {"a rename to blanks", [](OpenSession& s, const Bookmark& b) { s.rename(b, " \t"); }, std::nullopt,
         [](const Bookmark& b) { return b.Name == "Repeater DB0XYZ"; }},
        {"a tone", [](OpenSession& s, const Bookmark& b) { s.editBookmark(b.ID, AppSession::BookmarkTone{"88.5"}); },
         "Repeater DB0XYZ tone 88.5", [](const Bookmark& b) { return !b.Tone.empty(); }},
        {"a note", [](OpenSession& s, const Bookmark& b) { s.editBookmark(b.ID, AppSession::BookmarkNote{"club net"}); },
         "Repeater DB0XYZ note set", [](const Bookmark& b) { return b.Note == "club net"; }},
        {"the same note", [](OpenSession& s, const Bookmark& b) { s.editBookmark(b.ID, AppSession::BookmarkNote{"club net "}); },
         std::nullopt, [](const Bookmark& b) { return b.Note == "club net"; }},
        {"the tuned name", [](OpenSession& s, const Bookmark&) { s.renameTuned("DB0XYZ"); },
         "renamed Repeater DB0XYZ -> DB0XYZ at 446006250 Hz", [](const Bookmark& b) { return b.Name == "DB0XYZ"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bookmark now = s.fields().bookmarks.list().at(0);
        const size_t lines = bookmarkLog().size();
        c.edit(s, now);
        saved();
        EXPECT_EQ(bookmarkLog().size(), lines + (c.line ? 1 : 0));
        if (c.line) {
            EXPECT_EQ(bookmarkLog().back(), *c.line);
        }
        EXPECT_TRUE(c.holds(s.fields().bookmarks.list().at(0)));
        EXPECT_TRUE(c.holds(onDisk().list().at(0))) << "written";
    }
    EXPECT_FALSE(s.fields().lastError);

    const Bookmark last = s.fields().bookmarks.list().at(0);
    s.remove(last);
    saved();
    EXPECT_TRUE(onDisk().list().empty());
    EXPECT_EQ(bookmarkLog().back(), "removed DB0XYZ at 446006250 Hz");
}

// A view may hand the store's own bookmark, which the change replaces: the edit and its log line
// still read the bookmark as it was.
TEST_F(BookmarksTest, EditsHandedTheStoresOwnBookmarkReadItAsItWas) {
    OpenSession& s = open();
    s.bookmarkCurrent();
    const std::string first = s.fields().bookmarks.list().at(0).Name;
    s.rename(s.fields().bookmarks.list().at(0), "Repeater DB0XYZ");
    EXPECT_EQ(bookmarkLog().back(), "renamed " + first + " -> Repeater DB0XYZ at 446006250 Hz");
    s.replace(s.fields().bookmarks.list().at(0));
    EXPECT_EQ(bookmarkLog().back(), "Repeater DB0XYZ moved 446006250 -> 446006250 Hz, NFM 12500 Hz");
    s.remove(s.fields().bookmarks.list().at(0));
    EXPECT_EQ(bookmarkLog().back(), "removed Repeater DB0XYZ at 446006250 Hz");
    saved();
    EXPECT_TRUE(onDisk().list().empty());
}

TEST_F(BookmarksTest, AnInvalidToneIsShownBesideItsFieldOnlyWhenTheInspectorShowsIt) {
    OpenSession& s = open();
    s.bookmarkCurrent();
    saved();
    const Bookmark here = s.fields().bookmarks.list().at(0);
    s.editBookmark(here.ID, AppSession::BookmarkTone{"banana"});
    ASSERT_TRUE(s.fields().toneError);
    EXPECT_EQ(s.fields().toneErrorID, here.ID);
    EXPECT_EQ(s.fields().toneErrorHz, tuned);
    EXPECT_FALSE(s.fields().lastError);
    EXPECT_TRUE(bookmarkLog().back().starts_with("tone \"banana\" refused for ")) << bookmarkLog().back();
    // The tone it already has only clears the shown refusal.
    s.editBookmark(here.ID, AppSession::BookmarkTone{""});
    EXPECT_FALSE(s.fields().toneError);

    // A bookmark away from the tuned frequency: only the log line.
    BookmarkStore other = onDisk();
    other.add("Elsewhere", 145'500'000, v1::NFM, 12'500);
    other.save();
    s.reloadBookmarks();
    h.settle();
    const Bookmark away = s.fields().bookmarks.list().at(0);
    ASSERT_EQ(away.Name, "Elsewhere");
    s.editBookmark(away.ID, AppSession::BookmarkTone{"banana"});
    EXPECT_FALSE(s.fields().toneError);
    EXPECT_TRUE(bookmarkLog().back().starts_with("tone \"banana\" refused for Elsewhere")) << bookmarkLog().back();
}

TEST_F(BookmarksTest, TheFirstReadAtStartLeavesTheGUIThreadRunningAndAnEditBeforeItChangesNothing) {
    BookmarkStore theirs(file.string());
    theirs.load();
    const Bookmark calling = theirs.add("Calling", 145'500'000, v1::NFM, 12'500);
    theirs.save();
    h.files = std::make_shared<CallPool>(1, "corvane.files");
    HeldDisk disk(*h.files);

    OpenSession& s = h.open();
    session = &s;
    auto running = s.start();
    h.queue->runQueued();
    EXPECT_FALSE(s.fields().bookmarks.loaded()) << "read while the disk held it";
    EXPECT_TRUE(s.fields().daemon) << "start-up went on to the dial";

    s.rename(calling, "Renamed too early");
    EXPECT_EQ(s.fields().notice, "bookmarks.json is still being read, so nothing was changed. Try again in a moment.");
    EXPECT_FALSE(s.fields().lastError);
    EXPECT_TRUE(bookmarkLog().empty());

    disk.letGo();
    ASSERT_TRUE(h.runQueuedUntil([&] { return s.fields().bookmarks.loaded(); }));
    EXPECT_EQ(names(s.fields().bookmarks), std::vector<std::string>{"Calling"});
    EXPECT_EQ(names(onDisk()), std::vector<std::string>{"Calling"});
    EXPECT_FALSE(s.fields().lastError);
    s.stop();
    h.files->stop(std::chrono::seconds(1));
}

TEST_F(BookmarksTest, AnEditAfterAnotherProgramsWriteKeepsThatWrite) {
    OpenSession& s = open();
    s.bookmarkCurrent();
    saved();
    // The terminal tool adds one while the app's reload has not run yet.
    BookmarkStore tool = onDisk();
    tool.add("From the terminal", 145'500'000, v1::NFM, 12'500);
    tool.save();
    const Bookmark mine = s.fields().bookmarks.at(tuned).at(0);
    s.rename(mine, "Renamed in the app");
    saved();
    EXPECT_EQ(names(onDisk()), (std::vector<std::string>{"From the terminal", "Renamed in the app"}));
    EXPECT_EQ(names(s.fields().bookmarks), (std::vector<std::string>{"From the terminal", "Renamed in the app"}));

    // A bookmark added now is made again on the terminal's write after the add has returned, on the
    // file pool: that run tells the add nothing, whose frame is gone by then.
    tool = onDisk();
    tool.add("Later from the terminal", 145'000'000, v1::NFM, 12'500);
    tool.save();
    s.bookmarkCurrent();
    EXPECT_TRUE(s.fields().editingBookmarkID.has_value());
    saved();
    const BookmarkStore kept = onDisk();
    EXPECT_EQ(kept.list().size(), 4u);
    EXPECT_EQ(kept.at(145'000'000).size(), 1u) << "the terminal's write stays";
    EXPECT_EQ(kept.at(tuned).size(), 2u);
    EXPECT_EQ(s.fields().bookmarks.list().size(), 4u);
    EXPECT_FALSE(s.fields().lastError);
}

// As in the app, the file work runs on a thread of its own: an add after another program's write is
// made again there once the add has returned, and that run reaches nothing of the add's own.
TEST_F(BookmarksTest, AnAddMadeAgainOnTheFileThreadReachesNothingOfTheAdd) {
    h.files = std::make_shared<CallPool>(1, "corvane.files");
    OpenSession& s = open();
    ASSERT_TRUE(h.runQueuedUntil([&] { return s.fields().bookmarks.loaded(); }));
    BookmarkStore tool = onDisk();
    tool.add("From the terminal", 145'500'000, v1::NFM, 12'500);
    tool.save();

    HeldDisk disk(*h.files);
    s.bookmarkCurrent();
    EXPECT_TRUE(s.fields().editingBookmarkID.has_value());
    disk.letGo();
    ASSERT_TRUE(h.runQueuedUntil([&] { return onDisk().list().size() == 2; }));
    EXPECT_EQ(onDisk().at(tuned).size(), 1u);
    EXPECT_EQ(onDisk().at(145'500'000).size(), 1u) << "the terminal's write stays";
    ASSERT_TRUE(h.runQueuedUntil([&] { return s.fields().bookmarks.list().size() == 2; }));
    EXPECT_FALSE(s.fields().lastError);
    s.stop();
    h.files->stop(std::chrono::seconds(1));
}

TEST_F(BookmarksTest, TheWatchReloadsAfterARenameAndAnInPlaceWriteButNotAfterItsOwnSave) {
    OpenSession& s = open();
    s.bookmarkCurrent();
    saved();
    h.settle();
    Task<> own = s.reloadBookmarks();
    saved();
    EXPECT_TRUE(own.done());
    for (const FieldSet& f : h.settle()) {
        EXPECT_FALSE(f.contains(Field::bookmarks)) << "its own save is not read back";
    }

    BookmarkStore tool = onDisk();
    tool.add("Renamed into place", 145'500'000, v1::NFM, 12'500);
    tool.save();
    s.reloadBookmarks();
    saved();
    EXPECT_EQ(s.fields().bookmarks.list().size(), 2u);

    // Written over in place, as an editor may.
    const std::string bytes = fileBytes(file);
    const std::string edited = std::string(bytes).replace(bytes.find("Renamed into place"), 18, "Edited in an editor");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << edited;
    s.reloadBookmarks();
    saved();
    EXPECT_EQ(s.fields().bookmarks.list().at(0).Name, "Edited in an editor");
}

TEST_F(BookmarksTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    std::ofstream(file) << "{ not json";
    OpenSession& s = open();
    ASSERT_TRUE(s.fields().lastError);
    s.setLastError(std::nullopt);
    s.bookmarkCurrent();
    saved();
    ASSERT_TRUE(s.fields().lastError);
    EXPECT_EQ(s.fields().lastError->code(), "BOOKMARKS_UNREADABLE");
    EXPECT_EQ(fileBytes(file), "{ not json");
}

// Another program leaves the file damaged after the window read it: found by the watch's reload
// before the edit, or by the edit's own save. Either way the edit is refused in the same words, the
// list stays the last good one, the file is left alone, and a good file loads again.
TEST_F(BookmarksTest, AnEditAfterTheFileWasDamagedIsRefusedAndTheListKept) {
    const std::string refused = file.string() +
                                " could not be read, so nothing was written. Fix that file, or "
                                "move it aside, and the list reloads.";
    for (const bool watchFirst : {true, false}) {
        SCOPED_TRACE(watchFirst ? "the watch read it first" : "the save read it first");
        std::filesystem::remove(file);
        BookmarkStore theirs(file.string());
        theirs.load();
        theirs.add("Calling", 145'500'000, v1::NFM, 12'500);
        theirs.save();
        const std::string good = fileBytes(file);
        OpenSession& s = session != nullptr ? *session : open();
        s.reloadBookmarks();
        saved();
        ASSERT_TRUE(s.fields().bookmarks.loaded());
        const std::vector<Bookmark> shown = s.fields().bookmarks.list();
        ASSERT_EQ(names(s.fields().bookmarks), std::vector<std::string>{"Calling"});

        const std::string damaged = good.substr(0, good.size() / 2);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        if (watchFirst) {
            s.reloadBookmarks();
            saved();
            ASSERT_TRUE(s.fields().lastError);
            EXPECT_EQ(s.fields().lastError->code(), "BOOKMARKS_UNREADABLE");
            EXPECT_EQ(s.fields().lastError->message().rfind("bookmarks.json could not be read: ", 0), 0u)
                << s.fields().lastError->message();
            EXPECT_FALSE(s.fields().bookmarks.loaded());
            EXPECT_EQ(s.fields().bookmarks.list(), shown) << "the last good list stays on show";
            s.setLastError(std::nullopt);
        }
        const size_t lines = bookmarkLog().size();
        s.bookmarkCurrent();
        saved();
        h.settle();
        ASSERT_TRUE(s.fields().lastError);
        EXPECT_EQ(s.fields().lastError->code(), "BOOKMARKS_UNREADABLE");
        EXPECT_EQ(s.fields().lastError->message(), refused);
        EXPECT_EQ(s.fields().lastError->target(), file.string());
        EXPECT_EQ(s.fields().bookmarks.list(), shown);
        EXPECT_FALSE(s.fields().bookmarks.loaded());
        EXPECT_EQ(fileBytes(file), damaged);
        EXPECT_EQ(bookmarkLog().size(), lines) << "nothing was added";

        // Once more: still refused, still untouched.
        s.setLastError(std::nullopt);
        s.bookmarkCurrent();
        saved();
        ASSERT_TRUE(s.fields().lastError);
        EXPECT_EQ(s.fields().lastError->message(), refused);
        EXPECT_EQ(s.fields().bookmarks.list(), shown);
        EXPECT_EQ(fileBytes(file), damaged);

        // Mended by hand: the reload loads it and the next edit is written.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
        s.setLastError(std::nullopt);
        s.reloadBookmarks();
        saved();
        EXPECT_TRUE(s.fields().bookmarks.loaded());
        EXPECT_FALSE(s.fields().lastError);
        s.bookmarkCurrent();
        saved();
        EXPECT_FALSE(s.fields().lastError);
        EXPECT_EQ(names(onDisk()).size(), 2u);
    }
}

// Another program changes the file while the window's edit waits for the disk; the watch's read
// comes before the edit, after it, or not at all. The window ends on what the file holds (its last
// good list, not loaded, when it no longer reads), says what happened, writes nothing, and logs no
// bookmark as added that the file never got.
TEST_F(BookmarksTest, AnEditTheChangedFileRefusesLeavesTheFilesListOnShow) {
    h.files = std::make_shared<CallPool>(1, "corvane.files");
    const std::string good = callingAndSimplex;
    const std::string damaged = good.substr(0, good.size() / 2);
    std::string unreadable;
    try {
        BookmarkStore::decode(damaged);
    } catch (const BookmarkError& e) {
        unreadable = "bookmarks.json could not be read: " + e.description();
    }
    ASSERT_FALSE(unreadable.empty());
    const std::string removed = withoutCalling(); // the terminal removed Calling
    const std::vector<std::string> both = {"Calling", "Simplex"};
    const std::vector<std::string> simplex = {"Simplex"};
    const auto add = [](OpenSession& s, const Bookmark&) { s.bookmarkCurrent(); };
    const auto rename = [](OpenSession& s, const Bookmark& calling) { s.rename(calling, "Calling channel"); };
    const std::string gone =
        "Another program removed that bookmark from bookmarks.json, so nothing was written: "
        "noSuchBookmark(\"bm_calling\", candidates: [])";

    enum class Watch { none, beforeTheEdit, afterTheEdit };
    struct Case {
        const char* name;
        const std::string& theirs; // what the other program leaves in the file
        Watch watch;
        std::function<void(OpenSession&, const Bookmark&)> edit;
        const std::vector<std::string>& shown;
        bool loaded;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {"the watch reads the damaged file after the add", damaged, Watch::afterTheEdit, add, both, false,
         "BOOKMARKS_UNREADABLE", unreadable},
        {"the add's save reads the damaged file first", damaged, Watch::none, add, both, false,
         "BOOKMARKS_UNREADABLE",
         file.string() + " could not be read, so nothing was written. Fix that file, or move it aside, and "
                         "the list reloads."},
        {"a rename of a bookmark the terminal removed, the watch's read dropped", removed,
         Watch::beforeTheEdit, rename, simplex, true, "BOOKMARKS_CHANGED", gone},
        {"the same with no watch", removed, Watch::none, rename, simplex, true, "BOOKMARKS_CHANGED", gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenSession& s = readAfresh(good);
        ASSERT_TRUE(s.fields().bookmarks.loaded());
        ASSERT_EQ(names(s.fields().bookmarks), both);
        const size_t lines = bookmarkLog().size();
        const Bookmark calling = s.fields().bookmarks.bookmarks().at("bm_calling");
        {
            HeldDisk disk(*h.files);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << c.theirs;
            if (c.watch == Watch::beforeTheEdit) {
                s.reloadBookmarks();
            }
            c.edit(s, calling);
            if (c.watch == Watch::afterTheEdit) {
                s.reloadBookmarks();
            }
        }
        fileThreadDone();
        EXPECT_EQ(names(s.fields().bookmarks), c.shown);
        EXPECT_EQ(s.fields().bookmarks.loaded(), c.loaded);
        ASSERT_TRUE(s.fields().lastError);
        EXPECT_EQ(s.fields().lastError->code(), c.code);
        EXPECT_EQ(s.fields().lastError->message(), c.message);
        EXPECT_EQ(s.fields().lastError->target(), file.string());
        EXPECT_EQ(fileBytes(file), c.theirs) << "nothing was written";
        for (size_t i = lines; i < bookmarkLog().size(); ++i) {
            EXPECT_FALSE(bookmarkLog()[i].starts_with("added ")) << bookmarkLog()[i];
        }
    }
    session->stop();
    h.files->stop(std::chrono::seconds(1));
}

// A rename the terminal's write refuses, and a later edit queued behind it on the disk whose own save
// fails too: the window shows the file's list as the refused save read it (its last good list, not
// loaded, when the file no longer reads), never the rename that the file never took.
TEST_F(BookmarksTest, ARefusedEditIsNotShownWhenTheSaveQueuedBehindItFailsToo) {
    h.files = std::make_shared<CallPool>(1, "corvane.files");
    const std::string good = callingAndSimplex;
    const std::string removed = withoutCalling(); // the terminal removed Calling
    const std::string damaged = removed.substr(0, removed.size() / 2);
    struct Case {
        const char* name;
        std::function<void()> before;
        std::string left; // the file's bytes after both saves
        bool loaded;
        std::string code;
    };
    std::optional<corvane::testing::FileSizeLimit> limit;
    const Case cases[] = {
        {"the later save finds the file damaged",
         [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged; }, damaged, false,
         "BOOKMARKS_UNREADABLE"},
        {"the later save cannot write", [&] { limit.emplace(8); }, removed, true, "BOOKMARKS_UNWRITABLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenSession& s = readAfresh(good);
        ASSERT_TRUE(s.fields().bookmarks.loaded());
        ASSERT_EQ(names(s.fields().bookmarks), (std::vector<std::string>{"Calling", "Simplex"}));
        const Bookmark calling = s.fields().bookmarks.bookmarks().at("bm_calling");
        const Bookmark simplex = s.fields().bookmarks.bookmarks().at("bm_simplex");
        {
            HeldDisk disk(*h.files);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << removed;
            s.rename(calling, "Calling channel");
            // Between the two saves on the disk: what makes the later one fail.
            h.files->submit(c.before);
            s.rename(simplex, "Simplex two");
            h.files->submit([&] { limit.reset(); });
            ASSERT_EQ(names(s.fields().bookmarks),
                      (std::vector<std::string>{"Calling channel", "Simplex two"}));
        }
        fileThreadDone();
        EXPECT_EQ(names(s.fields().bookmarks), std::vector<std::string>{"Simplex"});
        EXPECT_EQ(s.fields().bookmarks.loaded(), c.loaded);
        ASSERT_TRUE(s.fields().lastError);
        EXPECT_EQ(s.fields().lastError->code(), c.code) << s.fields().lastError->message();
        EXPECT_EQ(fileBytes(file), c.left) << "nothing was written";
    }
    session->stop();
    h.files->stop(std::chrono::seconds(1));
}

TEST_F(BookmarksTest, RevertPutsTheBookmarksModeAndWidthBack) {
    OpenSession& s = open();
    struct Case {
        const char* name;
        std::string mode;
        uint32_t width;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"NFM with no width", "NFM", 0, "Here put back: NFM 12500 Hz"},
        {"AM 8 kHz", "AM", 8'000, "Here put back: AM 8000 Hz"},
        {"a mode that names nothing", "FM-ish", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookmarkStore next(file.string());
        next.load();
        for (const Bookmark& b : next.list()) {
            next.remove(b.ID);
        }
        next.add("Here", tuned, v1::NFM, c.width);
        next.save();
        std::string bytes = fileBytes(file);
        bytes.replace(bytes.find("\"NFM\""), 5, "\"" + c.mode + "\"");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        s.reloadBookmarks();
        h.settle();
        const size_t lines = bookmarkLog().size();
        s.revertToTunedBookmark();
        if (c.line) {
            EXPECT_EQ(bookmarkLog().back(), *c.line);
        } else {
            EXPECT_EQ(bookmarkLog().size(), lines);
        }
    }
}

} // namespace
} // namespace corvane::app
