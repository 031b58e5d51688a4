/*
 * Exercises the bookmark store through its file: tests open a store on a path in a temporary
 * directory of their own, keep, move or remove bookmarks, and compare the returned values with
 * what is on disk. Keep changes memory until Save is called, while Remove and Move reach the file
 * by themselves. A counter replaces the store's clock, so time stamps are predictable and rise.
 * Reopening the file shows whether the listed bookmarks are the stored ones.
 */
#include "pkg/bookmarks/Store.hpp"
#include "pkg/labels/JsonFile.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::tools::bookmarks {
namespace {

namespace fs = std::filesystem;

class BookmarkStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corv-bookmarks-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/bookmarks.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string read(const std::string& path) {
        // A file that can't be opened reads as an empty string.
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static int mode(const std::string& path) {
        // The zeroed struct makes a failed stat read as mode 0, which matches none of the expected
        // modes.
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    Store open() {
        auto s = Store::Open(path_);
        EXPECT_TRUE(s.ok()) << s.error().message();
        Store store = std::move(*s);
        // The lambda points at this fixture's counter, so stores opened one after another share it
        // and their stamps keep rising. The first stamp is 1001. A store must not outlive the test
        // that opened it.
        store.Now = [this] { return ++clock_; };
        return store;
    }

    static Bookmark bookmark(std::string name, uint64_t hz, std::string mode = "NFM") {
        Bookmark b;
        b.Name = std::move(name);
        b.Hz = hz;
        b.Mode = std::move(mode);
        b.BandwidthHz = 12500;
        return b;
    }

    std::string dir_, path_;
    int64_t clock_ = 1000;
};

TEST_F(BookmarkStoreTest, PathsFollowTheEnvironment) {
    // A map stands in for the process environment. A name it lacks comes back as nullopt, the way
    // an unset variable is reported.
    auto env = [](std::map<std::string, std::string> m) {
        return [m](const std::string& k) -> std::optional<std::string> {
            auto it = m.find(k);
            return it == m.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
    };
    EXPECT_EQ(ResolvePath(env({{"CORVANE_BOOKMARKS", "/x/b.json"}, {"XDG_DATA_HOME", "/d"}})), "/x/b.json");
    EXPECT_EQ(ResolvePath(env({{"CORVANE_BOOKMARKS", ""}, {"XDG_DATA_HOME", "/d"}})),
              "/d/Corvane/bookmarks.json");
    EXPECT_EQ(DefaultPath(env({{"HOME", "/home/u"}})), "/home/u/.local/share/Corvane/bookmarks.json");
    // A relative XDG_DATA_HOME is passed over, and the path under HOME is used as if it were not
    // set.
    EXPECT_EQ(DefaultPath(env({{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}})),
              "/home/u/.local/share/Corvane/bookmarks.json");
}

TEST_F(BookmarkStoreTest, MissingFileIsEmptyAndBadFilesFailOpen) {
    // A file that does not exist yet opens as an empty store, not as an error, and saving that
    // store creates it.
    auto empty = Store::Open(path_);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->List().empty());
    ASSERT_TRUE(empty->Save().ok());
    EXPECT_EQ(read(path_), "{\n  \"bookmarks\": {}\n}");

    // Each broken document is paired with a piece of text its error must contain. Errors inside an
    // entry name the bookmark's id, so the user can find the entry in the file.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"bookmarks\": ", ""},
        {"[1]", "the bookmarks file holds no JSON object"},
        {"{\"bookmarks\": []}", "\"bookmarks\" is not an object"},
        {"{\"bookmarks\": {\"bm_1\": {\"name\": \"a\", \"hz\": \"146\"}}}", "bookmark bm_1: \"hz\""},
        {"{\"bookmarks\": {\"bm_2\": {\"hz\": -5}}}", "bookmark bm_2: \"hz\""},
        {"{\"bookmarks\": {\"bm_3\": {\"tags\": [1]}}}", "bookmark bm_3: \"tags\""},
        {"{\"bookmarks\": {\"bm_4\": 7}}", "bookmark bm_4: the entry is not an object"},
    };
    for (const auto& [text, want] : cases) {
        write(path_, text);
        auto s = Store::Open(path_);
        ASSERT_FALSE(s.ok()) << text;
        EXPECT_NE(s.error().message().find(want), std::string::npos) << s.error().message();
        EXPECT_EQ(read(path_), text); // nothing already stored is lost
    }
}

TEST_F(BookmarkStoreTest, UnknownEntryKeysSurviveAndUnknownTopLevelKeysAreDropped) {
    // The entry mixes known keys with two unknown ones. Their values cover nesting, empty
    // containers, a fraction and characters that need escaping, so the round trip is tested beyond
    // plain strings.
    write(path_, R"({"app_version": 3, "bookmarks": {"bm_01AAA": {"name": "Repeater", "hz": 146940000,
        "mode": "NFM", "bandwidth_hz": 12500, "updated_ns": 5, "tags": [" b", "a", "b", ""],
        "colour": {"r": 1, "list": [1, 2.5, "<\u2028>"], "e": {}, "z": []}, "\u00e9t\u00e9": "\t"}}})");
    Store s = open();
    ASSERT_EQ(s.List().size(), 1u);
    // Copied before the store changes, so the saved and reopened entry is measured against what
    // was first read.
    const Bookmark got = s.List().front();
    EXPECT_EQ(got.ID, "bm_01AAA");
    // Loading trims the tags, sorts them and drops duplicates: " b" and "b" end up as one.
    EXPECT_EQ(got.Tags, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(got.Extra.count("colour"), 1u);

    auto kept = s.Keep(bookmark("Simplex", 146520000));
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    ASSERT_TRUE(s.Save().ok());

    const std::string text = read(path_);
    EXPECT_EQ(text.find("app_version"), std::string::npos);
    EXPECT_EQ(text.back(), '}');
    const auto doc = nlohmann::json::parse(text);
    EXPECT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc["bookmarks"]["bm_01AAA"]["colour"], got.Extra.at("colour"));
    // The file is written directly; it must be what the general encoder makes of the same document.
    EXPECT_EQ(text, labels::encodeDocument(doc));
    EXPECT_EQ(doc["bookmarks"]["bm_01AAA"]["tags"], (nlohmann::json{"a", "b"}));
    EXPECT_EQ(mode(path_), 0600);

    Store again = open();
    ASSERT_EQ(again.List().size(), 2u);
    // 146.520 MHz sorts before 146.940 MHz, so the added bookmark comes first and the loaded one
    // is now at index 1.
    EXPECT_EQ(again.List()[1].ID, "bm_01AAA");
    EXPECT_EQ(again.List()[1].Extra, got.Extra);
}

TEST_F(BookmarkStoreTest, SaveWritesTheSortedEscapedFormInANewDirectory) {
    // Neither a nor a/b exists yet. Save has to make both, and the modes checked below keep them
    // private to the user.
    path_ = dir_ + "/a/b/bookmarks.json";
    Store s = open();
    Bookmark b = bookmark("Fire <north> & co", 154430000);
    b.Tone = "D023N";
    b.OffsetHz = -600000;
    b.Duplex = "-";
    auto kept = s.Keep(b);
    ASSERT_TRUE(kept.ok());
    ASSERT_TRUE(s.Save().ok());
    const std::string id = kept->bookmark.ID;
    EXPECT_EQ(id.rfind("bm_", 0), 0u);
    EXPECT_EQ(read(path_),
              "{\n  \"bookmarks\": {\n    \"" + id +
                  "\": {\n      \"bandwidth_hz\": 12500,\n      \"duplex\": \"-\",\n      \"hz\": "
                  "154430000,\n      \"mode\": \"NFM\",\n      \"name\": \"Fire \\u003cnorth\\u003e "
                  "\\u0026 co\",\n      \"offset_hz\": -600000,\n      \"tone\": \"D023N\",\n      "
                  "\"updated_ns\": 1001\n    }\n  }\n}");
    EXPECT_EQ(read(path_), labels::encodeDocument(nlohmann::json::parse(read(path_))));
    EXPECT_EQ(mode(path_), 0600);
    EXPECT_EQ(mode(dir_ + "/a"), 0700);
    EXPECT_EQ(mode(dir_ + "/a/b"), 0700);
    // A temporary file left behind by Save would show up here as a second name.
    for (const auto& e : fs::directory_iterator(dir_ + "/a/b")) {
        EXPECT_EQ(e.path().filename(), "bookmarks.json");
    }
}

TEST_F(BookmarkStoreTest, InvalidUTF8InANameSavesWithoutACrash) {
    Store s = open();
    // The bytes E9 and FF form no valid UTF-8 here, and each comes back as one U+FFFD (EF BF BD).
    // A strict JSON writer, as nlohmann's dump is by default, would throw on them instead.
    ASSERT_TRUE(s.Keep(bookmark("Caf\xe9 \xff", 446006250)).ok());
    ASSERT_TRUE(s.Save().ok());
    EXPECT_EQ(read(path_), labels::encodeDocument(nlohmann::json::parse(read(path_))));
    Store again = open();
    ASSERT_EQ(again.List().size(), 1u);
    EXPECT_EQ(again.List().front().Name, "Caf\xef\xbf\xbd \xef\xbf\xbd");
}

// An old CHIRP export in Latin-1 hands over text that is no UTF-8: what Keep returns and lists must be
// what the saved file gives back, not text only this process ever sees.
TEST_F(BookmarkStoreTest, InvalidUTF8IsKeptAsTheFileKeepsIt) {
    Store s = open();
    Bookmark b = bookmark("Rptr Nort\xa9", 146940000);
    b.Note = "club \xff net";
    b.Duplex = "-";
    // Once its bad byte is replaced, the first tag equals the second. The repair therefore has to
    // come before duplicates are dropped, which leaves one tag.
    b.Tags = {"caf\xe9", "caf\xef\xbf\xbd"};
    const auto kept = s.Keep(b);
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_EQ(kept->bookmark.Name, "Rptr Nort\xef\xbf\xbd");
    EXPECT_EQ(kept->bookmark.Note, "club \xef\xbf\xbd net");
    EXPECT_EQ(kept->bookmark.Tags, (std::vector<std::string>{"caf\xef\xbf\xbd"}));
    ASSERT_TRUE(s.Save().ok());
    // Compares a fresh read of the file with the list in memory.
    EXPECT_EQ(open().List(), s.List());
    // The same bookmark kept again finds the stored one rather than adding a second.
    const auto again = s.Keep(b);
    ASSERT_TRUE(again.ok());
    // b still holds the raw bytes, so the stored bookmark is found only if the name is repaired
    // before the lookup.
    EXPECT_TRUE(again->replaced);
    EXPECT_EQ(s.List().size(), 1u);
}

TEST_F(BookmarkStoreTest, FailedSaveLeavesNoTemporaryFile) {
    // A directory in the file's place makes the rename fail, even for root.
    Store s = open();
    fs::create_directories(path_ + "/inside");
    ASSERT_TRUE(s.Keep(bookmark("A", 1)).ok());
    EXPECT_FALSE(s.Save().ok());
    EXPECT_TRUE(fs::is_directory(path_ + "/inside"));
    // Only the blocking directory may remain, so the failure path has to remove what Save wrote.
    for (const auto& e : fs::directory_iterator(dir_)) {
        EXPECT_EQ(e.path().filename(), "bookmarks.json");
    }
}

TEST_F(BookmarkStoreTest, KeepValidatesAndMergesWithTheSameNameAndFrequency) {
    Store s = open();
    const std::pair<Bookmark, std::string> refusals[] = {
        {bookmark("  ", 1), "a bookmark needs a name: what you would look for in the list"},
        {bookmark("x", 1, ""), "a bookmark needs a mode: one of NFM, AM, WFM, USB, LSB, CW"},
        {bookmark("x", 1, "dv"), "a bookmark needs a mode: one of NFM, AM, WFM, USB, LSB, CW"},
        {[] {
             Bookmark b = bookmark("x", 1);
             // A CTCSS tone must be written with its decimal: 100 is refused here, while 100.0 is
             // accepted further down.
             b.Tone = "100";
             return b;
         }(),
         "tone must be a CTCSS tone such as 100.0 or a DCS code such as D023N"},
    };
    for (const auto& [b, want] : refusals) {
        auto r = s.Keep(b);
        ASSERT_FALSE(r.ok()) << b.Name;
        EXPECT_EQ(r.error().message(), want);
    }
    // A refused bookmark leaves the store as it was.
    EXPECT_TRUE(s.List().empty());
    // raw_iq is accepted although the refusal text does not list it.
    EXPECT_TRUE(s.Keep(bookmark("iq", 1, "raw_iq")).ok());

    // The spaces are trimmed before the name is stored, so the plain "Repeater" kept next meets
    // the same entry.
    Bookmark first = bookmark(" Repeater ", 146940000);
    first.Note = "club";
    first.Tags = {"ham"};
    first.Tone = "100.0";
    auto a = s.Keep(first);
    ASSERT_TRUE(a.ok());
    EXPECT_FALSE(a->replaced);
    EXPECT_EQ(a->bookmark.Name, "Repeater");

    // Same name and frequency, so the two merge: the id stays, the new mode wins, the note and
    // tone left unset here keep their old values, and the tags become the union of both lists.
    Bookmark second = bookmark("Repeater", 146940000, "AM");
    second.Tags = {"local", "ham"};
    auto b = s.Keep(second);
    ASSERT_TRUE(b.ok());
    EXPECT_TRUE(b->replaced);
    EXPECT_EQ(b->bookmark.ID, a->bookmark.ID);
    EXPECT_EQ(b->bookmark.Note, "club");
    EXPECT_EQ(b->bookmark.Tone, "100.0");
    EXPECT_EQ(b->bookmark.Mode, "AM");
    EXPECT_EQ(b->bookmark.Tags, (std::vector<std::string>{"ham", "local"}));

    auto c = s.Keep(bookmark("Repeater", 146340000));
    ASSERT_TRUE(c.ok());
    EXPECT_FALSE(c->replaced);
    EXPECT_NE(c->bookmark.ID, a->bookmark.ID);
    EXPECT_EQ(s.List().size(), 3u);
    // Index 0 is the entry at 1 Hz. 146.340 MHz then comes ahead of 146.940 MHz though it was kept
    // later.
    EXPECT_EQ(s.List()[1].Hz, 146340000u); // frequency order
}

TEST_F(BookmarkStoreTest, ResolveRemoveAndMove) {
    Store s = open();
    // Two names that differ only in case can both be kept, since the frequencies differ.
    const auto home1 = s.Keep(bookmark("home", 146520000))->bookmark;
    const auto home2 = s.Keep(bookmark("HOME", 446000000))->bookmark;
    // No name equals "Home" exactly and two match when case is ignored, so nothing is removed and
    // the error lists both ids to choose from.
    auto [none, err] = s.Remove("Home");
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), "\"Home\" names 2 bookmarks; remove one by id: " + home1.ID +
                                  " (146.520 MHz), " + home2.ID + " (446.000 MHz)");
    auto [missing, err2] = s.Move("nowhere", 1);
    ASSERT_TRUE(err2.has_value());
    EXPECT_EQ(err2->message(), "no bookmark called \"nowhere\"; corv bookmarks lists them");

    const auto exact = s.Keep(bookmark("Home", 7000000))->bookmark;
    // The name is trimmed, and a match in exact case wins over the two that differ in case, so
    // this call is not ambiguous.
    auto [removed, err3] = s.Remove(" Home ");
    ASSERT_FALSE(err3.has_value());
    EXPECT_EQ(removed.ID, exact.ID);
    // No Save came before this fresh read, yet it finds home and HOME: Remove wrote the file
    // itself.
    EXPECT_EQ(open().List().size(), 2u);

    ASSERT_TRUE(s.Keep(bookmark("home", 7000000)).ok());
    // The move would leave two bookmarks with the same name and frequency, the pair by which Keep
    // recognises an entry, so it is refused.
    auto [blocked, err4] = s.Move(home1.ID, 7000000);
    ASSERT_TRUE(err4.has_value());
    EXPECT_NE(err4->message().find("\"home\" is already kept at 7.000 MHz ("), std::string::npos);

    auto [moved, err5] = s.Move(home1.ID, 145500000);
    ASSERT_FALSE(err5.has_value());
    EXPECT_EQ(moved.Hz, 145500000u);
    EXPECT_GT(moved.UpdatedNs, home1.UpdatedNs);
    Store again = open();
    // Move has saved too, and the list follows the new frequency: 7.000, 145.500, then 446.000
    // MHz.
    EXPECT_EQ(again.List().front().Hz, 7000000u);
    EXPECT_EQ(again.List()[1].Hz, 145500000u);
}

} // namespace
} // namespace corvane::tools::bookmarks
