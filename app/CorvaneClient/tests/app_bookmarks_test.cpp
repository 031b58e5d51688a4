/*
 * Checks the app's bookmark store against real files in a fresh temporary directory, and against
 * the store of corv, the other program that reads and writes the same JSON. Tests write raw JSON
 * or start with no file, load a store, change it, then compare its contents, its encoded text or
 * the bytes on disk. The fixture owns the directory and a stepping clock, which the stores made
 * through loaded() share. A store accepts add and save only while its last load succeeded, so
 * tests load first, except where the refusal itself is checked.
 */
#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "EnvironmentLocale.hpp"
#include "common/DataFile.hpp"
#include "common/Paths.hpp"
#include "pkg/bookmarkfile/FileText.hpp"
#include "pkg/bookmarks/Store.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

using corvane::app::testing::kLocaleSet;

// Compared verbatim with the text of the store's invalidTone error, so a change to the store's
// wording has to be made here as well.
const char* kToneRule = "tone must be a CTCSS tone such as 100.0 or a DCS code such as D023N";

class BookmarksTest : public ::testing::Test {
protected:
    // mkdtemp fills in the X's in place, so the template is a writable array and not a pointer to
    // a literal. A fatal failure here keeps the test body from running without a directory.
    void SetUp() override {
        ASSERT_TRUE(kLocaleSet);
        char tmpl[] = "/tmp/app-bookmarks-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/b.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The temporary stream closes at the end of the statement, so the text has reached the file
    // before a following load. Earlier contents are truncated.
    void write(const std::string& text) { std::ofstream(path_) << text; }
    // A missing file reads as an empty string too, so this cannot tell a missing file from an
    // empty one.
    std::string read() { return common::readFileIfExists(path_).value_or(""); }
    // Each clock reading moves clock_ on by 1,000,000 ns, which is 1 ms, before returning it, so
    // two changes never share a time. The lambda captures the fixture and not the store, so it
    // stays valid when the store is returned or copied.
    BookmarkStore loaded() {
        BookmarkStore store(path_);
        store.setClock([this] { return clock_ += 1'000'000; });
        store.load();
        return store;
    }
    // Names whatever lies beside b.json, such as a temporary file that a save did not rename or
    // delete.
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            if (e.path().filename() != "b.json") {
                names.push_back(e.path().filename());
            }
        }
        return names;
    }

    std::string dir_, path_;
    int64_t clock_ = 1'734'300'000'000'000'000;
};

// One fixture set through both programs' readers: the app refuses what corv reads as empty or 0.
TEST_F(BookmarksTest, BothReadersOnOneFixtureSet) {
    // corvCount is also the size expected of the app's store when appReads is true. Where neither
    // program reads the file, it is not looked at.
    struct Case {
        const char* file;
        bool appReads;
        size_t corvCount;
        bool corvReads;
    };
    // An empty file is refused by both programs, unlike a missing one, which the app loads as an
    // empty store. The offset 9223372036854775808 is 2^63, one more than a signed 64-bit integer
    // holds. A tone that setTone would refuse still loads, so one hand-edited tone does not cost
    // the user the whole file.
    const std::vector<Case> cases = {
        {R"({"bookmarks":{}})", true, 0, true},
        {R"({})", false, 0, true},
        {"", false, 0, false},
        {R"({"bookmarks":{"bm_1":{"name":"a"}}})", false, 1, true},
        {R"({"bookmarks":{"bm_1":{"hz":5}}})", false, 1, true},
        {R"({"bookmarks":{"bm_1":{"name":"a","hz":5,"mode":7}}})", false, 0, false},
        {R"({"bookmarks":{"bm_1":{"name":"a","hz":5,"offset_hz":9223372036854775808}}})", false, 0, false},
        {R"({"bookmarks":{"bm_1":{"name":"a","hz":5,"tone":"bad by hand"}}})", true, 1, true},
        {R"({"bookmarks":{"bm_1":{"name":"a","hz":5},"bm_2":{"name":"b","hz":6}},"other":1})", true, 2, true},
    };
    for (const auto& c : cases) {
        write(c.file);
        BookmarkStore store(path_);
        try {
            store.load();
            EXPECT_TRUE(c.appReads) << c.file;
            EXPECT_TRUE(store.loaded());
            EXPECT_EQ(store.bookmarks().size(), c.corvCount) << c.file;
        } catch (const BookmarkError& e) {
            // A refusal has to be of kind malformed and leave the store unloaded; any other
            // exception type escapes and fails the test.
            EXPECT_FALSE(c.appReads) << c.file << ": " << e.description();
            EXPECT_EQ(e.kind(), BookmarkError::Kind::malformed);
            EXPECT_FALSE(store.loaded());
        }
        const auto corv = tools::bookmarks::Store::Open(path_);
        EXPECT_EQ(corv.ok(), c.corvReads) << c.file;
        if (corv.ok()) {
            EXPECT_EQ(corv->List().size(), c.corvCount) << c.file;
        }
    }
    write(R"({"bookmarks":{"bm_1":{"hz":5}}})");
    EXPECT_EQ(tools::bookmarks::Store::Open(path_)->List().front().Name, "");
}

TEST_F(BookmarksTest, UnknownKeysAndBigIntegersSurviveTheAppsSave) {
    // 18446744073709551615 is 2^64 - 1 and 1734300000000000001 is above 2^53, so a reader that
    // passed either through a double would change its digits. The inner "id" differs from the
    // entry's key on purpose: the key identifies the bookmark, and "id" is kept as one more
    // unknown member.
    write(R"({"bookmarks":{"bm_01JF0000000000000000000000":{"name":"a","hz":446006250,"mode":"NFM",)"
          R"("x_big":18446744073709551615,"x_i":1734300000000000001,"x_f":2.5,"x_five":5,)"
          R"("x_obj":{"b":1,"a":[true,null,"t"]},"id":"not the key"}}})");
    auto store = loaded();
    store.save();
    const std::string saved = read();
    for (const char* kept : {"\"x_big\": 18446744073709551615", "\"x_i\": 1734300000000000001",
                             "\"x_f\": 2.5", "\"x_five\": 5", "\"id\": \"not the key\""}) {
        EXPECT_NE(saved.find(kept), std::string::npos) << kept << " in " << saved;
    }
    EXPECT_LT(saved.find("\"a\": ["), saved.find("\"b\": 1")); // nested keys sorted
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // write() created the file with the mode the umask left; after a save it has to be readable
    // and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(leftovers().empty());
    // The bytes on disk, the other program's encoder and the store's own encoded() have to agree
    // exactly, or the two programs would keep reformatting each other's file.
    EXPECT_EQ(saved, tools::bookmarks::encodeFile(store.bookmarks()));
    EXPECT_EQ(saved, store.encoded());

    // corv reads the app's file, and the app reads corv's save with the unknown keys intact.
    auto corv = tools::bookmarks::Store::Open(path_);
    ASSERT_TRUE(corv.ok());
    ASSERT_EQ(corv->List().size(), 1u);
    EXPECT_EQ(corv->List().front().Extra, store.bookmarks().begin()->second.Extra);
    // corv saves without changing anything, so the final comparison with the app's earlier bytes
    // shows that a round trip through both programs alters nothing.
    ASSERT_TRUE(corv->Save().ok());
    BookmarkStore again(path_);
    again.load();
    EXPECT_EQ(again.bookmarks(), store.bookmarks());
    EXPECT_EQ(read(), saved);
}

TEST_F(BookmarksTest, PlainEntryWritesFiveMembersAndTagsNormalise) {
    write(R"({"bookmarks":{}})");
    auto store = loaded();
    // The name is wrapped in a space, a no-break space (U+00A0) and a tab, so trimming has to know
    // Unicode white space and not just ASCII. The id is the 3 characters of "bm_" and 26 more, 29
    // in all.
    const auto b = store.add(" \u00a0Repeater\t", 145500000, v1::NFM, 12500);
    EXPECT_EQ(b.Name, "Repeater");
    EXPECT_EQ(b.ID.rfind("bm_", 0), 0u);
    EXPECT_EQ(b.ID.size(), 29u);
    EXPECT_EQ(b.Mode, "NFM");
    const auto text = store.encoded();
    for (const char* member : {"bandwidth_hz", "hz", "mode", "name", "updated_ns"}) {
        EXPECT_NE(text.find(std::string("\"") + member + "\""), std::string::npos) << member;
    }
    // Optional members that were never set are left out of the text altogether, not written as
    // empty strings or zeros.
    for (const char* member : {"tone", "note", "tags", "offset_hz", "duplex"}) {
        EXPECT_EQ(text.find(std::string("\"") + member + "\""), std::string::npos) << member;
    }
    // Tags are trimmed, emptied of blanks, freed of duplicates and sorted, in that effect: " b"
    // and "b" become one "b", "a" and "a " one "a", and "" disappears.
    EXPECT_EQ(BookmarkStore::tagSet({" b", "a", "b", "", "a "}), (std::vector<std::string>{"a", "b"}));
    // The same rule applies to tags that come from a file, which may have been edited by hand.
    write(R"({"bookmarks":{"bm_1":{"name":"a","hz":1,"tags":[" b","a","b","","a "]}}})");
    store.load();
    EXPECT_EQ(store.bookmarks().at("bm_1").Tags, (std::vector<std::string>{"a", "b"}));
    // The ideographic space U+3000 is trimmed as well, and adding the "a" already there changes
    // nothing.
    const auto tagged = store.addTags("bm_1", {"\u3000c", "a"});
    EXPECT_EQ(tagged.Tags, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(BookmarksTest, AddMergesOnExactNameAndFrequency) {
    auto store = loaded(); // no file: empty and loaded
    EXPECT_TRUE(store.loaded());
    const auto first = store.add("Net", 145500000, v1::NFM, 12500);
    store.edit(first.ID, "100.0", "weekly", {"club"}, "-", -600000);
    // After trimming, the name and frequency match the first bookmark, so add updates that one:
    // mode and bandwidth are replaced and the time moves on, while id, tone, note, tags and offset
    // stay as edit left them.
    const auto merged = store.add(" Net ", 145500000, v1::AM, 10000);
    EXPECT_EQ(merged.ID, first.ID);
    EXPECT_EQ(merged.Mode, "AM");
    EXPECT_EQ(merged.BandwidthHz, 10000u);
    EXPECT_EQ(merged.Tone, "100.0");
    EXPECT_EQ(merged.Note, "weekly");
    EXPECT_EQ(merged.Tags, std::vector<std::string>{"club"});
    EXPECT_EQ(merged.OffsetHz, -600000);
    EXPECT_GT(merged.UpdatedNs, first.UpdatedNs);
    // Matching for a merge is exact. Another letter case or a difference of 1 Hz makes a new
    // bookmark, which gives the three counted below.
    EXPECT_NE(store.add("net", 145500000, v1::NFM, 12500).ID, first.ID);
    EXPECT_NE(store.add("Net", 145500001, v1::NFM, 12500).ID, first.ID);
    EXPECT_EQ(store.bookmarks().size(), 3u);

    // The whole error is compared, payload included, so a refusal for the wrong reason fails too.
    struct Refusal {
        std::function<void()> change;
        BookmarkError error;
    };
    const std::vector<Refusal> refusals = {
        {[&] { store.add(" \n", 1, v1::NFM, 1); }, BookmarkError::emptyName()},
        {[&] { store.add("x", 1, v1::DEMOD_MODE_UNSPECIFIED, 1); }, BookmarkError::unspecifiedMode()},
        {[&] { store.renameBookmark("bm_nope", "x"); }, BookmarkError::noSuchBookmark("bm_nope")},
        {[&] { store.renameBookmark(first.ID, "  "); }, BookmarkError::emptyName()},
        {[&] { store.updateBookmark(first.ID, 1, v1::DEMOD_MODE_UNSPECIFIED, 1); },
         BookmarkError::unspecifiedMode()},
        {[&] { store.setTone("bm_nope", "100"); }, BookmarkError::invalidTone(kToneRule)}, // tone before id
        {[&] { store.setNote("bm_nope", "x"); }, BookmarkError::noSuchBookmark("bm_nope")},
    };
    // A copy of the whole map, so a refused change that had already touched any field, even the
    // update time, would show in the comparison after the loop.
    const auto before = store.bookmarks();
    for (const auto& r : refusals) {
        try {
            r.change();
            ADD_FAILURE() << "accepted; expected " << r.error.description();
        } catch (const BookmarkError& e) {
            EXPECT_EQ(e, r.error) << e.description();
        }
    }
    EXPECT_EQ(store.bookmarks(), before);
}

// add() refreshes the first bookmark by id of that name and frequency, however the names and
// frequencies came to be: loaded from the file, renamed, moved or removed since.
TEST_F(BookmarksTest, AddFindsWhatRenamesMovesAndRemovalsLeft) {
    // The ids outlive the store that made them: each case below starts from the saved file,
    // through a store of its own.
    std::string a, b, c;
    {
        auto store = loaded();
        a = store.add("Net", 145500000, v1::NFM, 12500).ID;
        b = store.add("Other", 145500000, v1::NFM, 12500).ID;
        // Two bookmarks with one name and frequency can be reached only by a detour like this,
        // because a second add of "Net" would have merged into the first.
        store.renameBookmark(b, "Net");
        c = store.add("Rptr", 146520000, v1::NFM, 12500).ID;
        store.save();
    }
    // The expected answers rest on this order: a wins while it matches, and b takes over when a is
    // removed, renamed or moved.
    ASSERT_LT(a, b);
    ASSERT_LT(b, c);
    struct Case {
        const char* what;
        std::function<void(BookmarkStore&)> change;
        std::string name;
        uint64_t hz;
        std::string expected; // empty: a new bookmark
    };
    // Each change runs on a freshly loaded store and is never saved, so the rows are independent.
    // In "a later id joining keeps the first", c is moved to 145500000 and renamed "Net", making
    // three matches, and a is still the one refreshed.
    const std::vector<Case> cases = {
        {"as loaded", [](BookmarkStore&) {}, "Net", 145500000, a},
        {"first removed", [&](BookmarkStore& s) { s.remove(a); }, "Net", 145500000, b},
        {"first renamed", [&](BookmarkStore& s) { s.renameBookmark(a, "Old"); }, "Net", 145500000, b},
        {"renamed one found by its new name", [&](BookmarkStore& s) { s.renameBookmark(a, "Old"); }, "Old",
         145500000, a},
        {"first moved", [&](BookmarkStore& s) { s.updateBookmark(a, 145600000, v1::NFM, 12500); }, "Net",
         145500000, b},
        {"moved one found at its new frequency",
         [&](BookmarkStore& s) { s.updateBookmark(a, 145600000, v1::NFM, 12500); }, "Net", 145600000, a},
        {"a mode change keeps the place",
         [&](BookmarkStore& s) { s.updateBookmark(a, std::nullopt, v1::AM, 10000); }, "Net", 145500000, a},
        {"a later id joining keeps the first",
         [&](BookmarkStore& s) {
             s.updateBookmark(c, 145500000, v1::NFM, 12500);
             s.renameBookmark(c, "Net");
         },
         "Net", 145500000, a},
        {"both removed",
         [&](BookmarkStore& s) {
             s.remove(a);
             s.remove(b);
         },
         "Net", 145500000, ""},
        {"renamed away", [&](BookmarkStore& s) { s.renameBookmark(c, "Net"); }, "Rptr", 146520000, ""},
        {"removed by name", [&](BookmarkStore& s) { s.remove("Rptr"); }, "Rptr", 146520000, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto store = loaded();
        k.change(store);
        // The index's view of a frequency is what a scan of the whole list finds there.
        const auto expectAtAsScanned = [&store] {
            for (const uint64_t hz : {uint64_t{145500000}, uint64_t{145600000}, uint64_t{146520000}}) {
                std::vector<Bookmark> scanned;
                for (const Bookmark& b : store.list()) {
                    if (b.Hz == hz) {
                        scanned.push_back(b);
                    }
                }
                EXPECT_EQ(store.at(hz), scanned) << hz;
            }
        };
        expectAtAsScanned();
        // Counted after the change, so removals are already taken off and only the add can move
        // the number.
        const size_t before = store.bookmarks().size();
        const Bookmark got = store.add(k.name, k.hz, v1::NFM, 12500);
        if (k.expected.empty()) {
            // The id has to be new even when a and b were removed: a freed id is not handed out
            // again.
            EXPECT_TRUE(got.ID != a && got.ID != b && got.ID != c) << got.ID;
            EXPECT_EQ(store.bookmarks().size(), before + 1);
        } else {
            EXPECT_EQ(got.ID, k.expected);
            EXPECT_EQ(store.bookmarks().size(), before);
        }
        // A second add of the same finds what the first left.
        EXPECT_EQ(store.add(k.name, k.hz, v1::NFM, 12500).ID, got.ID);
        expectAtAsScanned();
    }
}

TEST_F(BookmarksTest, ToneTexts) {
    auto store = loaded();
    const auto b = store.add("Rpt", 145600000, v1::NFM, 12500);
    struct Case {
        const char* tone;
        const char* stored; // nullptr: refused
    };
    // "100" lacks its decimal, "100,0" has a comma for a point, and lower-case letters are refused
    // in either position of a DCS code. The empty text is accepted and clears the tone that the
    // earlier rows stored.
    const std::vector<Case> cases = {
        {"100.0", "100.0"}, {"D023N", "D023N"}, {"D754I", "D754I"}, {"100", nullptr},
        {"100,0", nullptr}, {"d023n", nullptr}, {"D023n", nullptr}, {"", ""},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(store.setTone(b.ID, c.tone).Tone, c.stored) << c.tone;
        } catch (const BookmarkError& e) {
            EXPECT_EQ(c.stored, nullptr) << c.tone;
            EXPECT_EQ(e.kind(), BookmarkError::Kind::invalidTone);
            EXPECT_EQ(e.text(), kToneRule);
        }
    }
}

TEST_F(BookmarksTest, RemoveNamesItsCandidates) {
    auto store = loaded();
    const auto a = store.add("Alpha", 1000, v1::AM, 10000);
    const auto b1 = store.add("Twin", 2000, v1::AM, 10000);
    const auto b2 = store.add("Twin", 3000, v1::AM, 10000);
    store.add("\u00c9cho", 4000, v1::AM, 10000);
    EXPECT_EQ(store.remove(" alpha ").ID, a.ID); // the only one in another letter case
    EXPECT_EQ(store.remove("\u00e9CHO").Name, "\u00c9cho");
    try {
        store.remove("Twin");
        ADD_FAILURE();
    } catch (const BookmarkError& e) {
        // Both candidates share the prefix "Twin (", so sorting the texts puts them in order of
        // id, the order the error has to use.
        std::vector<std::string> both = {"Twin (" + b1.ID + ")", "Twin (" + b2.ID + ")"};
        std::sort(both.begin(), both.end());
        EXPECT_EQ(e, BookmarkError::noSuchBookmark("Twin", both));
        EXPECT_EQ(e.description(),
                  "noSuchBookmark(\"Twin\", candidates: [\"" + both[0] + "\", \"" + both[1] + "\"])");
    }
    try {
        store.remove(" nothing ");
        ADD_FAILURE();
    } catch (const BookmarkError& e) {
        // The error quotes the text as it was given, spaces included, though the lookup trims it.
        EXPECT_EQ(e, BookmarkError::noSuchBookmark(" nothing ", {}));
    }
    // An id settles what the shared name could not, and once b1 is gone "Twin" matches a single
    // bookmark and works again.
    EXPECT_EQ(store.remove(b1.ID).ID, b1.ID);
    EXPECT_EQ(store.remove("Twin").ID, b2.ID);
    EXPECT_TRUE(store.bookmarks().empty());
}

TEST_F(BookmarksTest, NearestAndList) {
    auto store = loaded();
    EXPECT_EQ(store.nearest(100), std::nullopt);
    store.add("high", 2000, v1::AM, 1);
    store.add("low", 1000, v1::AM, 1);
    store.add("b", 3000, v1::AM, 1);
    store.add("a", 3000, v1::AM, 1);
    EXPECT_EQ(store.nearest(1500)->Name, "low"); // a tie goes to the lower frequency
    // Both "a" and "b" sit at 3000, 1 Hz away; the name decides, not the order in which they were
    // added.
    EXPECT_EQ(store.nearest(2999)->Name, "a");
    EXPECT_EQ(store.nearest(0)->Name, "low");
    std::vector<std::string> order;
    for (const auto& b : store.list()) {
        order.push_back(b.Name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"low", "high", "a", "b"}));
}

// The sorted list is kept between reads: every change, and a copy's own change, shows in the next
// read, and a copy made before a change keeps what it had.
TEST_F(BookmarksTest, ListFollowsEveryChange) {
    const auto summary = [](const BookmarkStore& s) {
        std::string out;
        for (const auto& b : s.list()) {
            out += b.Name + "@" + std::to_string(b.Hz) + (b.Note.empty() ? "" : "/" + b.Note) + " ";
        }
        return out;
    };
    auto store = loaded();
    const std::string a = store.add("a", 2000, v1::AM, 1).ID;
    const std::string b = store.add("b", 1000, v1::AM, 1).ID;
    // This read comes before the copy on purpose, so that the copy is taken from a store whose
    // sorted list has already been built.
    ASSERT_EQ(summary(store), "b@1000 a@2000 ");
    const BookmarkStore before = store;
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string after;
    };
    // The rows build on each other, so their order matters: "move" takes a from 2000 to 500 and
    // thus to the front. "add merging" expects the same text because only the mode changed.
    // Nothing was ever saved, so "load" finds no file and empties the store.
    const std::vector<Case> cases = {
        {"add", [&] { store.add("c", 1500, v1::AM, 1); }, "b@1000 c@1500 a@2000 "},
        {"add merging", [&] { store.add("c", 1500, v1::NFM, 1); }, "b@1000 c@1500 a@2000 "},
        {"rename", [&] { store.renameBookmark(b, "z"); }, "z@1000 c@1500 a@2000 "},
        {"move", [&] { store.updateBookmark(a, 500, v1::AM, 1); }, "a@500 z@1000 c@1500 "},
        {"note", [&] { store.setNote(a, "n"); }, "a@500/n z@1000 c@1500 "},
        {"remove", [&] { store.remove(b); }, "a@500/n c@1500 "},
        {"load", [&] { store.load(); }, ""},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(summary(store), c.after) << c.what;
    }
    EXPECT_EQ(summary(before), "b@1000 a@2000 ") << "a copy keeps its own list";
}

TEST_F(BookmarksTest, FailedLoadKeepsContentsAndRefusesSaves) {
    write(R"({"bookmarks":{"bm_1":{"name":"kept","hz":1}}})");
    auto store = loaded();
    // The second file lacks "hz", so the load fails. The store keeps showing what it had, but
    // counts as not loaded.
    write(R"({"bookmarks":{"bm_1":{"name":"kept"}}})");
    EXPECT_THROW(store.load(), BookmarkError);
    EXPECT_FALSE(store.loaded());
    EXPECT_EQ(store.bookmarks().at("bm_1").Name, "kept");
    EXPECT_EQ(store.nearest(1)->Name, "kept");
    // Saving now would overwrite a file the store could not read with its older contents, so save
    // has to refuse and name the path.
    try {
        store.save();
        ADD_FAILURE();
    } catch (const BookmarkError& e) {
        EXPECT_EQ(e, BookmarkError::notLoaded(path_));
        EXPECT_EQ(e.description(), "notLoaded(\"" + path_ + "\")");
    }
    EXPECT_THROW(store.add("x", 1, v1::AM, 1), BookmarkError);
    EXPECT_EQ(read(), R"({"bookmarks":{"bm_1":{"name":"kept"}}})"); // the damaged file is untouched

    // A file that cannot be read at all raises std::system_error, not BookmarkError, which keeps
    // input errors apart from bad contents. The file goes first because a directory cannot be
    // created over it.
    fs::remove(path_);
    fs::create_directory(path_); // a directory in its place cannot be read
    EXPECT_THROW(store.load(), std::system_error);
    EXPECT_FALSE(store.loaded());
}

TEST_F(BookmarksTest, PathsAndDirectories) {
    // CORVANE_BOOKMARKS names the file itself, while XDG_DATA_HOME and HOME only give a base
    // directory. An empty CORVANE_BOOKMARKS or HOME counts as unset, and without a usable HOME the
    // path falls back to common::HomeDirectory().
    EXPECT_EQ(BookmarkStore::defaultPath({{"CORVANE_BOOKMARKS", "/x/b.json"}, {"HOME", "/h"}}), "/x/b.json");
    EXPECT_EQ(BookmarkStore::defaultPath({{"CORVANE_BOOKMARKS", ""}, {"HOME", "/h"}}),
              "/h/.local/share/Corvane/bookmarks.json");
    EXPECT_EQ(BookmarkStore::defaultPath({{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}),
              "/d/Corvane/bookmarks.json");
    EXPECT_EQ(BookmarkStore::defaultPath({{"HOME", ""}}),
              common::HomeDirectory() + "/.local/share/Corvane/bookmarks.json");

    // Neither "new" nor "deeper" exists: load has to take that as no bookmarks yet, and save has
    // to create both levels.
    const std::string nested = dir_ + "/new/deeper/bookmarks.json";
    BookmarkStore store(BookmarkStore::defaultPath({{"CORVANE_BOOKMARKS", nested}}));
    store.load();
    store.add("x", 1, v1::AM, 1);
    store.save();
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    BookmarkStore reread(nested);
    reread.load();
    EXPECT_EQ(reread.bookmarks(), store.bookmarks());
}

TEST_F(BookmarksTest, AnotherProgramsSaveIsNoticed) {
    auto store = loaded();
    EXPECT_FALSE(store.changedSinceLoad());
    store.add("mine", 1000, v1::AM, 1);
    store.save();
    EXPECT_FALSE(store.changedSinceLoad()); // its own save is not a change

    // corv opens the file after the app's save, so it holds "mine" and its own save adds "theirs"
    // to it; hence the two bookmarks after the reload.
    auto corv = tools::bookmarks::Store::Open(path_);
    tools::bookmarks::Bookmark theirs;
    theirs.Name = "theirs";
    theirs.Hz = 2000;
    theirs.Mode = "AM";
    ASSERT_TRUE(corv->Keep(theirs).ok());
    ASSERT_TRUE(corv->Save().ok());
    EXPECT_TRUE(store.changedSinceLoad());
    store.load();
    EXPECT_FALSE(store.changedSinceLoad());
    EXPECT_EQ(store.bookmarks().size(), 2u);

    // Deleting the file counts as a change too, not just rewriting it.
    fs::remove(path_);
    EXPECT_TRUE(store.changedSinceLoad());
}

TEST_F(BookmarksTest, ErrorTexts) {
    // A kind without a payload prints as its bare name, one with a payload quotes it in
    // parentheses, and an empty candidate list is still printed.
    EXPECT_EQ(BookmarkError::emptyName().description(), "emptyName");
    EXPECT_EQ(BookmarkError::unspecifiedMode().description(), "unspecifiedMode");
    EXPECT_EQ(BookmarkError::malformed("bad").description(), "malformed(\"bad\")");
    EXPECT_EQ(BookmarkError::invalidTone(kToneRule).description(),
              std::string("invalidTone(\"") + kToneRule + "\")");
    EXPECT_EQ(BookmarkError::noSuchBookmark("bm_x").description(),
              "noSuchBookmark(\"bm_x\", candidates: [])");
}

} // namespace
} // namespace corvane::app
