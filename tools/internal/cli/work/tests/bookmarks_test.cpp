/*
 * Checks the bookmarks commands at two levels: the first tests call the mode, cell and error
 * helpers directly, and the rest run whole command lines through runCorv. The fixture points
 * CORVANE_BOOKMARKS into a temporary directory of its own, so the runs inside one test share a
 * store while separate tests share nothing. Steps within a test therefore depend on their order,
 * since each run sees what earlier ones saved. Stored values are read back through --json, while
 * wording and escaping are checked on the captured out and err texts.
 */
#include "TestApp.hpp"
#include "internal/cli/work/BookmarksCommand.hpp"
#include "pkg/bandplan/Presets.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::tools::cli {
namespace {

namespace fs = std::filesystem;
using testing::runCorv;

// The rows walk down the order of precedence: flag, preset, band, then the NFM fallback. The band
// rows need both sides of a split default: 7.1 MHz gives LSB and 14.2 MHz gives USB.
TEST(Bookmarks, ModeComesFromTheFlagThePresetTheBandOrNFM) {
    bandplan::Preset noaa;
    noaa.Name = "noaa1";
    noaa.Mode = v1::NFM;
    noaa.Description = "weather radio";
    struct Case {
        uint64_t hz;
        std::optional<bandplan::Preset> preset;
        std::string mode;
        v1::DemodMode want;
        // Compared in full, so an empty string demands that a mode taken from the flag comes with
        // no reason.
        std::string reason; // "!" marks a refusal
    };
    const std::vector<Case> cases = {
        {146'940'000, std::nullopt, "am", v1::AM, ""},
        {146'940'000, noaa, "usb", v1::USB, ""}, // the flag wins over the preset
        {162'550'000, noaa, "", v1::NFM, "preset noaa1: weather radio"},
        {7'100'000, std::nullopt, "", v1::LSB, "40 m amateur band default"},
        {14'200'000, std::nullopt, "", v1::USB, "20 m amateur band default"},
        {1'000'000'000'000, std::nullopt, "", v1::NFM, "no band recognised, using NFM"},
        {146'940'000, std::nullopt, "loud", v1::DEMOD_MODE_UNSPECIFIED, "!"},
    };
    for (const Case& c : cases) {
        auto m = bookmarkMode(c.hz, c.preset, c.mode);
        if (c.reason == "!") {
            ASSERT_FALSE(m.ok()) << c.mode;
            EXPECT_EQ(findExit(m.error())->code, kExitUsage);
            // rfind with position 0 can match only at the start, which makes this a prefix test;
            // other tests here and in decode_test.cpp use the same form.
            EXPECT_EQ(m.error().message().rfind("--mode ", 0), 0u) << m.error().message();
            continue;
        }
        ASSERT_TRUE(m.ok()) << c.hz << " " << c.mode << ": " << m.error().message();
        EXPECT_EQ(m->mode, c.want) << c.hz << " " << c.mode;
        EXPECT_EQ(m->reason, c.reason) << c.hz << " " << c.mode;
    }
}

// A stored width is shown as it is. A stored 0 means none was given: the mode's usual width is
// shown muted, and a mode without a usual width, such as DSTAR, gets a plain dash.
TEST(Bookmarks, BandwidthCellShowsStoredUsualOrAbsent) {
    ui::Style coloured = ui::plainStyle();
    // Colour has to be on for muted text to differ from plain text at all; plainStyle alone would
    // make both renderings equal.
    coloured.color = true;
    coloured.profile = 1;
    struct Case {
        std::string mode;
        uint32_t stored;
        std::string want;
        bool muted;
    };
    const std::vector<Case> cases = {
        {"NFM", 25000, "25 kHz", false},    {"NFM", 0, "12.5 kHz", true}, {"AM", 0, "10 kHz", true},
        {"WFM", 0, "200 kHz", true},        {"CW", 0, "500 Hz", true},    {"DSTAR", 0, "-", false},
        {"DSTAR", 6250, "6.25 kHz", false},
    };
    for (const Case& c : cases) {
        bookmarks::Bookmark b;
        b.Mode = c.mode;
        b.BandwidthHz = c.stored;
        EXPECT_EQ(bookmarkBandwidth(ui::plainStyle(), b), c.want) << c.mode << " " << c.stored;
        const std::string inked = bookmarkBandwidth(coloured, b);
        // Colouring must change the cell exactly when the value is the usual one, so a stored 25
        // kHz and the bare dash have to come out the same in both styles.
        EXPECT_EQ(inked != c.want, c.muted) << c.mode << " " << c.stored;
        // A mode name the program knows is shown in lower case (NFM becomes nfm), while DSTAR
        // keeps its stored spelling.
        EXPECT_EQ(bookmarkModeName(b), c.mode == "DSTAR" ? std::string("DSTAR") : LowerASCII(c.mode))
            << c.mode;
    }
}

TEST(Bookmarks, ToneCellInWordsOrAsStored) {
    for (const auto& [stored, want] : std::vector<std::pair<std::string, std::string>>{
             {"100.0", "PL 100.0"}, {"D023N", "DCS 023"}, {"D754I", "DCS 754 inverted"}, {"buzz", "buzz"}}) {
        bookmarks::Bookmark b;
        b.Tone = stored;
        EXPECT_EQ(bookmarkTone(b), want);
    }
}

// A move or remove that fails for any reason is status 2, a failed save included; the save is named
// as a write.
TEST(Bookmarks, EveryMoveOrRemoveFailureIsAUsageError) {
    bookmarks::Bookmark changed;
    // The ID is the only difference between the two calls below: a bookmark with an ID marks a
    // change whose save failed, and its message gets the write prefix. A default bookmark marks a
    // refused change, and its cause is passed on word for word.
    changed.ID = "bm_x";
    const Error cause = Error::text("rename: read-only file system");
    const MaybeError unsaved = bookmarkStoreError(changed, cause);
    ASSERT_TRUE(unsaved.has_value());
    ASSERT_NE(findExit(*unsaved), nullptr);
    EXPECT_EQ(findExit(*unsaved)->code, kExitUsage);
    EXPECT_EQ(unsaved->message(), "cannot write the bookmarks file: rename: read-only file system");
    const MaybeError refused = bookmarkStoreError(bookmarks::Bookmark{}, cause);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(findExit(*refused)->code, kExitUsage);
    EXPECT_EQ(refused->message(), "rename: read-only file system");
}

// Gives each test an empty directory and an environment that names a store inside it. GoogleTest
// builds a new fixture object for each test, so changes to env_ don't carry over.
class BookmarksRun : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/corv-bookmarks-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The "sub" directory is left uncreated on purpose: the first save has to make it, and the
        // dry-run test checks that it stays absent.
        env_["CORVANE_BOOKMARKS"] = dir_ + "/sub/b.json";
        // With colour off, any escape byte found in the output must have come from bookmark or
        // import text, which the sanitising tests rely on.
        env_["NO_COLOR"] = "1";
    }
    void TearDown() override { fs::remove_all(dir_); }

    testing::Run corv(std::vector<std::string> args) { return runCorv(args, env_); }
    // Runs a command that is expected to succeed and parses its output. A bad status is only
    // recorded, because ASSERT can't be used in a function that returns a value; output that isn't
    // JSON then makes parse throw, which also fails the test.
    nlohmann::json json(std::vector<std::string> args) {
        args.push_back("--json");
        auto r = corv(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return nlohmann::json::parse(r.out);
    }
    std::string file() const { return env_.at("CORVANE_BOOKMARKS"); }
    // Binary mode keeps the \r\n endings and byte order mark exactly as given. The temporary
    // stream closes at the end of its statement, so the text is on disk before the path is
    // returned.
    std::string csv(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::string dir_;
    std::map<std::string, std::string> env_;
};

// Name and frequency together identify a bookmark: adding the same pair again updates the stored
// one.
TEST_F(BookmarksRun, AddKeepsOneBookmarkPerNameAndFrequency) {
    // No file exists yet, and that counts as an empty list, not as an error.
    auto empty = corv({"bookmarks"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_NE(empty.out.find("(no bookmarks; corv bookmarks add 146.94"), std::string::npos) << empty.out;
    EXPECT_EQ(json({"bookmarks"}), nlohmann::json::array());

    auto first =
        json({"bookmarks", "add", "146.94", "--name", "Local repeater", "--tone", "100.0", "--tag", "home"});
    ASSERT_TRUE(fs::exists(file()));
    auto second =
        json({"bookmarks", "add", "146.94", "--name", "Local repeater", "--tag", "vhf,2m", "--tag", "home"});
    // The second add gave no tone, so the first one's is kept. Tags are merged: "home" isn't
    // doubled, and "vhf,2m" stays one tag because the comma doesn't split it.
    EXPECT_EQ(second["id"], first["id"]);
    EXPECT_EQ(second["tone"], "100.0");
    EXPECT_EQ(second["tags"], (nlohmann::json{"home", "vhf,2m"}));
    EXPECT_EQ(second["mode"], "NFM");
    EXPECT_EQ(second["bandwidth_hz"], 0);
    EXPECT_EQ(json({"bookmarks"}).size(), 1u);

    // With --band the number is a channel: GMRS channel 5 becomes 462.6625 MHz and brings a
    // bandwidth along. Once --mode overrides the channel's mode, that width no longer applies and
    // 0 is stored.
    auto gmrs = json({"bookmarks", "add", "5", "--band", "gmrs", "--name", "Channel 5"});
    EXPECT_EQ(gmrs["hz"], 462'662'500u);
    EXPECT_NE(gmrs["bandwidth_hz"], 0);
    auto gmrsAM = json({"bookmarks", "add", "5", "--band", "gmrs", "--name", "Channel 5 AM", "--mode", "am"});
    EXPECT_EQ(gmrsAM["bandwidth_hz"], 0);

    // 1000000M is 1 THz, the same frequency as the fallback row of the mode table, so the reason
    // has to reach the command's output too.
    auto far = corv({"bookmarks", "add", "1000000M", "--name", "Nowhere"});
    EXPECT_EQ(far.status, 0) << far.err;
    EXPECT_NE(far.out.find("  no band recognised, using NFM\n"), std::string::npos) << far.out;

    auto home = corv({"bookmarks", "--tag", "home"});
    EXPECT_NE(home.out.find("Local repeater"), std::string::npos);
    EXPECT_EQ(home.out.find("Channel 5"), std::string::npos);
    // Tags match by exact case: "Home" finds nothing where "home" found the repeater.
    EXPECT_EQ(json({"bookmarks", "--tag", "Home"}), nlohmann::json::array());
}

TEST_F(BookmarksRun, RefusalsAreUsageErrorsAndChangeNothing) {
    // This bookmark must exist so that the last refused command fails on its frequency "1,5" and
    // not on an unknown name.
    json({"bookmarks", "add", "146.94", "--name", "Repeater"});
    const std::vector<std::vector<std::string>> refused = {
        {"bookmarks", "add", "146.94"},
        {"bookmarks", "add", "146.94", "--name", "X", "--tone", "101.0"},
        {"bookmarks", "add", "146.94", "--name", "X", "--mode", "loud"},
        {"bookmarks", "add", "146.94", "--name", "X", "--bw", "wide"},
        {"bookmarks", "add", "99", "--band", "gmrs", "--name", "X"},
        {"bookmarks", "remove", "nothing"},
        {"bookmarks", "move", "nothing", "147.0"},
        {"bookmarks", "move", "Repeater", "1,5"},
    };
    for (const auto& args : refused) {
        auto r = corv(args);
        EXPECT_EQ(r.status, kExitUsage) << args[1] << " " << args[2] << ": " << r.err;
    }
    // The count is still one, so none of the refused adds left a bookmark behind.
    EXPECT_EQ(json({"bookmarks"}).size(), 1u);
    auto noName = corv({"bookmarks", "add", "146.94"});
    EXPECT_NE(noName.err.find("a bookmark needs a name: corv bookmarks add 146.94 --name \"Local repeater\""),
              std::string::npos)
        << noName.err;
}

// The three bookmarks differ by case or by frequency only, so each lookup below has to tell near
// matches apart.
TEST_F(BookmarksRun, RemoveAndMoveFindTheRightBookmark) {
    json({"bookmarks", "add", "146.94", "--name", "Repeater"});
    json({"bookmarks", "add", "147.0", "--name", "repeater"});
    json({"bookmarks", "add", "147.0", "--name", "Repeater"});
    // Repeater exists twice exactly: refused, with both ids.
    auto twice = corv({"bookmarks", "remove", "Repeater"});
    EXPECT_EQ(twice.status, kExitUsage);
    EXPECT_NE(twice.err.find("names 2 bookmarks; remove one by id"), std::string::npos) << twice.err;
    // The exact-case match wins over the folded one.
    auto gone = json({"bookmarks", "remove", "repeater"});
    EXPECT_EQ(gone["name"], "repeater");
    // Onto the frequency the same name holds: refused; elsewhere fine, and the id stays.
    auto list = json({"bookmarks"});
    ASSERT_EQ(list.size(), 2u);
    // The first entry has to be the one at 146.94: the move to 147.0 is refused because the other
    // Repeater holds that frequency.
    const std::string lowID = list[0]["id"];
    auto onto = corv({"bookmarks", "move", lowID, "147.0"});
    EXPECT_EQ(onto.status, kExitUsage);
    EXPECT_NE(onto.err.find("is already kept at"), std::string::npos) << onto.err;
    auto moved = json({"bookmarks", "move", lowID, "146.52"});
    EXPECT_EQ(moved["id"], lowID);
    EXPECT_EQ(moved["hz"], 146'520'000u);
    auto removed = corv({"bookmarks", "remove", lowID});
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(removed.out, "forgot Repeater (146.520 MHz)\n");
}

TEST_F(BookmarksRun, TextFromTheFileIsSanitisedOnTheTerminal) {
    // The name carries a sequence that sets the window title and ends in a bell, the note one that
    // clears the screen. Both control bytes are checked, and "Evil" must remain so that sanitising
    // doesn't simply drop the name.
    json({"bookmarks", "add", "146.94", "--name", "Evil\x1b]0;owned\x07", "--note", "\x1b[2Jnote"});
    auto table = corv({"bookmarks"});
    EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find('\x07'), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("Evil"), std::string::npos);
    // JSON keeps the text as stored.
    EXPECT_EQ(json({"bookmarks"})[0]["name"], "Evil\x1b]0;owned\x07");
}

// Rows written under this header must fill its fourteen columns in order; Mode is the eleventh,
// which is why the blank rows carry so many commas.
const char* kHeader = "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
                      "Mode,TStep,Skip,Comment\r\n";

TEST_F(BookmarksRun, ImportReportsAndMergesAChirpExport) {
    const std::string path =
        csv("memories.csv", std::string("\xef\xbb\xbf") + kHeader +
                                "1,Rptr,146.940000,-,0.600000,Tone,100.0,88.5,023,NN,FM,5,,club\r\n"
                                "2,DStar,145.500000,,0,,88.5,88.5,023,NN,DV,5,,\r\n"
                                "3,Blank,,,,,,,,,FM,5,,\r\n"
                                "4,Bad\x1b[31mName,146.520000,,0,,88.5,88.5,023,NN,FM,5,,\r\n");
    // A dry run counts as the real import does but creates neither the file nor its directory. The
    // real run below still reports 3 added, so nothing was remembered.
    auto dry = corv({"bookmarks", "import", path, "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(fs::exists(fs::path(file()).parent_path()));
    EXPECT_NE(
        dry.err.find("Would import 3 from memories.csv: 3 added, 0 updated, 1 skipped (dry run, nothing "
                     "written)\n"),
        std::string::npos)
        << dry.err;

    auto first = corv({"bookmarks", "import", path});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("Imported 3 from memories.csv: 3 added, 0 updated, 1 skipped\n  line 4: "),
              std::string::npos)
        << first.err;
    EXPECT_NE(first.err.find("  line 3: "), std::string::npos) << first.err; // the DV row's warning
    // The tag comes from the file name without its extension: memories.csv gives "memories".
    EXPECT_NE(first.err.find("  corv bookmarks --tag memories\n"), std::string::npos) << first.err;
    EXPECT_EQ(first.err.find('\x1b'), std::string::npos);
    auto table = corv({"bookmarks", "--tag", "memories"});
    EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("Rptr"), std::string::npos) << table.out;

    // A note typed by hand survives a re-import whose column is blank.
    json({"bookmarks", "add", "145.5", "--name", "DStar", "--mode", "nfm", "--note", "mine"});
    auto again = json({"bookmarks", "import", path});
    // All three usable rows now match by name and frequency, the hand-edited one included, so a
    // second import adds nothing and lists them as updated.
    EXPECT_EQ(again["added"], nlohmann::json::array());
    EXPECT_EQ(again["updated"].size(), 3u);
    EXPECT_EQ(again["skipped"].size(), 1u);
    EXPECT_EQ(again["skipped"][0]["line"], 4);
    EXPECT_EQ(again["warnings"][0]["line"], 3);
    for (const auto& b : again["updated"]) {
        if (b["name"] == "DStar") {
            EXPECT_EQ(b["note"], "mine");
        }
    }
}

TEST_F(BookmarksRun, ImportRefusesWhatIsNoChirpExport) {
    // Without a Frequency column the whole file is refused, unlike a single bad row, which is only
    // skipped.
    const std::string noFreq = csv("x.csv", "Location,Name\r\n1,A\r\n");
    auto r = corv({"bookmarks", "import", noFreq});
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_NE(r.err.find("x.csv has no Frequency column; is it a CHIRP CSV export?"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(file()));
    auto missing = corv({"bookmarks", "import", dir_ + "/none.csv"});
    EXPECT_EQ(missing.status, kExitUsage);
    EXPECT_NE(missing.err.find("cannot read " + dir_ + "/none.csv: "), std::string::npos) << missing.err;
    // Nothing imported: all four keys, no hint.
    const std::string onlyBad = csv("bad.csv", std::string(kHeader) + "1,A,abc,,,,,,,,FM,5,,\r\n");
    auto none = corv({"bookmarks", "import", onlyBad, "--json"});
    EXPECT_EQ(none.status, 0) << none.err;
    // Compared as text, not as parsed JSON, so the order of the keys and the presence of the empty
    // arrays are fixed as well.
    EXPECT_EQ(
        none.out,
        "{\"added\":[],\"updated\":[],\"skipped\":[{\"line\":2,\"reason\":\"frequency \\\"abc\\\" is not "
        "a number\"}],\"warnings\":[]}\n");
    EXPECT_EQ(none.err.find("--tag"), std::string::npos) << none.err;
}

// A store that can't be parsed gives kExitFailure, not the usage status of the refusals above,
// since the command line itself was fine.
TEST_F(BookmarksRun, AnUnreadableFileIsARunFailure) {
    // The stream below doesn't create directories; without this step the broken file would never
    // be written.
    fs::create_directories(fs::path(file()).parent_path());
    std::ofstream(file()) << "{not json";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"bookmarks"}, {"bookmarks", "add", "146.94", "--name", "X"}, {"bookmarks", "remove", "X"}}) {
        auto r = corv(args);
        EXPECT_EQ(r.status, kExitFailure) << args.back();
        EXPECT_NE(r.err.find("cannot read the bookmarks file " + file() + ": "), std::string::npos) << r.err;
    }
    std::ifstream in(file());
    std::stringstream ss;
    ss << in.rdbuf();
    // The add must not have replaced the text it couldn't read, or the user's bookmarks would be
    // lost.
    EXPECT_EQ(ss.str(), "{not json");
}

} // namespace
} // namespace corvane::tools::cli
