/*
 * Checks the path of a CHIRP CSV export from text to stored bookmarks. CSV::records splits the
 * bytes into records that remember their starting line, CHIRP::parse turns these into rows or
 * skipped entries with a reason, and CHIRP::apply adds the rows to a loaded BookmarkStore or
 * updates what is there. The line number travels along, so the skips of both steps can be merged
 * in file order. Some expectations are read from the built-in band plan at run time.
 */
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/CHIRP.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "CorvaneClient/Text/CSV.hpp"
#include "CorvaneClient/Text/FixedText.hpp"
#include "CorvaneClient/Text/TextCase.hpp"

#include "CHIRPExportCheck.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

using corvane::app::testing::kLocaleSet;

const std::string kHeader = "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,"
                            "DtcsPolarity,CrossMode,Mode,Comment\n";

TEST(CSVRecordsTest, SplitsRecordsAsTheReaderRules) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        const char* name;
        std::string text;
        std::vector<CSVRecord> want;
    };
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"blank lines only", "\n\r\n\n", {}},
        {"fields kept untrimmed", "a, b ,c\n", {{1, {"a", " b ", "c"}}}},
        {"CRLF and a last line without a break", "a,b\r\nc", {{1, {"a", "b"}}, {2, {"c"}}}},
        {"lines after blank ones", "a\n\n\n\nb\n", {{1, {"a"}}, {5, {"b"}}}},
        {"a lone CR is a byte", "a\rb,c\n", {{1, {"a\rb", "c"}}}},
        {"quoted comma, doubled quote", "\"x,y\",\"say \"\"hi\"\"\"\n", {{1, {"x,y", "say \"hi\""}}}},
        {"quoted line break keeps the record's line", "a,\"1\r\n2\"\nb\n", {{1, {"a", "1\n2"}}, {3, {"b"}}}},
        {"quote inside a field is a byte", "ab\"c,d\n", {{1, {"ab\"c", "d"}}}},
        {"quote not before a delimiter stays open", "\"a\"b,c\nd\n", {{1, {"a\"b,c\nd\n"}}}},
        {"empty quotes are a record", "\"\"\n", {{1, {""}}}},
        {"a quote as the last byte", "\"ab\"", {{1, {"ab"}}}},
        {"an unclosed quote runs to the end", "\"ab\n", {{1, {"ab\n"}}}},
        {"a trailing comma ends a field", "a,\n", {{1, {"a", ""}}}},
        {"a comma alone", ",\n", {{1, {"", ""}}}},
        {"a wide record, then narrower ones",
         "a,bb,ccc\nd\n\"\",e\n",
         {{1, {"a", "bb", "ccc"}}, {2, {"d"}}, {3, {"", "e"}}}},
        {"valid UTF-8 kept", "\xC3\xA9,\xE2\x82\xAC\n", {{1, {"\xC3\xA9", "\xE2\x82\xAC"}}}},
        {"a repaired field, then plain ones", "\xFF,x\ny\n", {{1, {"\xEF\xBF\xBD", "x"}}, {2, {"y"}}}},
        {"invalid UTF-8 replaced",
         "a\xFF"
         "b,\xC3\n",
         {{1,
           {"a\xEF\xBF\xBD"
            "b",
            "\xEF\xBF\xBD"}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSV::records(c.text), c.want) << c.name;
    }
}

// One memory after the header: its row, or the reason it was skipped.
struct Memory {
    std::optional<CHIRP::Row> row;
    std::optional<CHIRP::Skipped> skipped;
};

// Insists on one outcome per memory, row or skip. The check is an EXPECT because a googletest
// ASSERT cannot be used in a function that returns a value; the callers then ASSERT the optional
// they need.
Memory parseOne(const std::string& line) {
    const CHIRP::Parsed parsed = CHIRP::parse(kHeader + line + "\n");
    EXPECT_EQ(parsed.rows.size() + parsed.skipped.size(), 1u) << line;
    Memory m;
    if (!parsed.rows.empty()) {
        m.row = parsed.rows.front();
    }
    if (!parsed.skipped.empty()) {
        m.skipped = parsed.skipped.front();
    }
    return m;
}

TEST(CHIRPParseTest, FrequenciesReadInTheCLocale) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        const char* frequency;
        std::optional<uint64_t> hz;
        const char* reason;
    };
    // Megahertz become whole hertz, rounded to the nearest: 146.5200005 is 146 520 000.5 Hz and
    // gives 146 520 001. Hexadecimal is read too, so 0x10 is 16 MHz. 1e-999 underflows to zero and
    // is not above 0, while 1e999 overflows and counts as no number. 18000000000000 MHz is 1.8e19
    // Hz, which a uint64_t could hold but an int64_t could not, and it is refused.
    const std::vector<Case> cases = {
        {"146.52", 146'520'000, nullptr},
        {"146.5200005", 146'520'001, nullptr},
        {"  446.00625 ", 446'006'250, nullptr},
        {"+1.5e2", 150'000'000, nullptr},
        {"0x10", 16'000'000, nullptr},
        {"", std::nullopt, "frequency is blank"},
        {"0", std::nullopt, "frequency \"0\" is not above 0"},
        {"-146.52", std::nullopt, "frequency \"-146.52\" is not above 0"},
        {"1e-999", std::nullopt, "frequency \"1e-999\" is not above 0"},
        {"abc", std::nullopt, "frequency \"abc\" is not a number"},
        {"inf", std::nullopt, "frequency \"inf\" is not a number"},
        {"nan", std::nullopt, "frequency \"nan\" is not a number"},
        {"1e999", std::nullopt, "frequency \"1e999\" is not a number"},
        {"146,52", std::nullopt, "frequency \"146,52\" is not a number"},
        {"146.52 MHz", std::nullopt, "frequency \"146.52 MHz\" is not a number"},
        {"++1", std::nullopt, "frequency \"++1\" is not a number"},
        {"0x", std::nullopt, "frequency \"0x\" is not a number"},
        {"18000000000000", std::nullopt, "frequency \"18000000000000\" is not a number"},
    };
    for (const Case& c : cases) {
        // A quoted field, so a comma inside the number stays in it.
        const Memory m = parseOne(std::string("1,A,\"") + c.frequency + "\",,,,,,,,,FM,");
        if (c.hz) {
            ASSERT_TRUE(m.row) << c.frequency;
            EXPECT_EQ(m.row->hz, *c.hz) << c.frequency;
            EXPECT_EQ(m.row->line, 2);
        } else {
            ASSERT_TRUE(m.skipped) << c.frequency;
            EXPECT_EQ(m.skipped->reason, c.reason);
            EXPECT_EQ(m.skipped->line, 2);
        }
    }
}

// Unlike a bad frequency, an unreadable tone or duplex does not cost the memory: the field is left
// empty, a warning quotes it and the row stays.
TEST(CHIRPParseTest, ModesTonesAndDuplex) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        const char* name;
        std::string fields; // Duplex..Mode
        v1::DemodMode mode;
        uint32_t bandwidthHz;
        std::string tone;
        std::string duplex;
        int64_t offsetHz;
        std::vector<std::string> warnings;
    };
    // Mode ignores letter case, and FM and NFM both become v1::NFM, told apart by width. Tone mode
    // and duplex are matched exactly. Tone takes rToneFreq, TSQL takes cToneFreq, and DTCS pads
    // the code to three digits and turns the first polarity letter into N or I, so 23 with RN
    // gives D023I. Cross takes the side before the arrow. Tones are matched as text, which is why
    // 88.50 is refused although 88.5 passes.
    const std::vector<Case> cases = {
        {"fm", ",,,,,,,,fm", v1::NFM, 25000, "", "", 0, {}},
        {"nfm", ",,,,,,,,nfm", v1::NFM, 12500, "", "", 0, {}},
        {"Am", ",,,,,,,,Am", v1::AM, 10000, "", "", 0, {}},
        {"WFM USB LSB CW", ",,,,,,,,CW", v1::CW, 500, "", "", 0, {}},
        {"Tone", ",,Tone,88.5,,,,,FM", v1::NFM, 25000, "88.5", "", 0, {}},
        {"Tone 88.50",
         ",,Tone,88.50,,,,,FM",
         v1::NFM,
         25000,
         "",
         "",
         0,
         {"tone \"88.50\" is not a CTCSS tone or a DCS code; left empty"}},
        {"TSQL", ",,TSQL,67.0,100.0,,,,FM", v1::NFM, 25000, "100.0", "", 0, {}},
        {"tone mode is case-exact", ",,tone,88.5,,,,,FM", v1::NFM, 25000, "", "", 0, {}},
        {"DTCS RN", ",,DTCS,,,23,RN,,FM", v1::NFM, 25000, "D023I", "", 0, {}},
        {"DTCS NN", ",,DTCS,,,023,NN,,FM", v1::NFM, 25000, "D023N", "", 0, {}},
        {"DTCS 017",
         ",,DTCS,,,017,NN,,FM",
         v1::NFM,
         25000,
         "",
         "",
         0,
         {"tone \"017 NN\" is not a CTCSS tone or a DCS code; left empty"}},
        {"DTCS without a code", ",,DTCS,,,,NN,,FM", v1::NFM, 25000, "", "", 0, {}},
        {"DTCS long code",
         ",,DTCS,,,0234,NN,,FM",
         v1::NFM,
         25000,
         "",
         "",
         0,
         {"tone \"0234 NN\" is not a CTCSS tone or a DCS code; left empty"}},
        {"Cross Tone->DTCS", ",,Cross,88.5,,23,NN,Tone->DTCS,FM", v1::NFM, 25000, "88.5", "", 0, {}},
        {"Cross DTCS->Tone", ",,Cross,88.5,,23,NN,DTCS->Tone,FM", v1::NFM, 25000, "D023N", "", 0, {}},
        {"Cross ->Tone", ",,Cross,88.5,,23,NN,->Tone,FM", v1::NFM, 25000, "", "", 0, {}},
        {"minus", "-,0.6,,,,,,,FM", v1::NFM, 25000, "", "-", -600'000, {}},
        {"plus", "+,0.6,,,,,,,FM", v1::NFM, 25000, "", "+", 600'000, {}},
        {"split", "split,147.12,,,,,,,FM", v1::NFM, 25000, "", "split", 600'000, {}},
        {"off", "off,5,,,,,,,FM", v1::NFM, 25000, "", "off", 0, {}},
        {"plus negative",
         "+,-0.6,,,,,,,FM",
         v1::NFM,
         25000,
         "",
         "",
         0,
         {"offset \"-0.6\" is not a number; duplex + left empty"}},
        {"offset too large",
         "+,9.3e12,,,,,,,FM",
         v1::NFM,
         25000,
         "",
         "",
         0,
         {"offset \"9.3e12\" is not a number; duplex + left empty"}},
        {"OFF",
         "OFF,0,,,,,,,FM",
         v1::NFM,
         25000,
         "",
         "",
         0,
         {"duplex \"OFF\" is not one of +, -, split or off; left empty"}},
    };
    // For split the offset column holds a frequency, and the row keeps the difference: 147.12
    // minus 146.52 MHz is 600 000 Hz. With + or - the column is a distance and duplex gives the
    // sign, so -0.6 is refused; off ignores the column. 9.3e12 MHz would be 9.3e18 Hz, past the
    // 9.22e18 an int64_t can hold. A refused offset clears the duplex too.
    for (const Case& c : cases) {
        // The fixed part fills Location, Name and Frequency, and note is the Comment. The fields
        // between must hold exactly eight commas, or the columns shift.
        const Memory m = parseOne("1,A,146.52," + c.fields + ",note");
        ASSERT_TRUE(m.row) << c.name;
        EXPECT_EQ(m.row->mode, c.mode) << c.name;
        EXPECT_EQ(m.row->bandwidthHz, c.bandwidthHz) << c.name;
        EXPECT_FALSE(m.row->modeFromBand) << c.name;
        EXPECT_EQ(m.row->tone, c.tone) << c.name;
        EXPECT_EQ(m.row->duplex, c.duplex) << c.name;
        EXPECT_EQ(m.row->offsetHz, c.offsetHz) << c.name;
        EXPECT_EQ(m.row->warnings, c.warnings) << c.name;
        EXPECT_EQ(m.row->note, "note") << c.name;
    }
}

TEST(CHIRPParseTest, AnUnknownModeComesFromTheBandPlan) {
    ASSERT_TRUE(kLocaleSet);
    const std::vector<Band>& plan = Bands::builtIn();
    ASSERT_FALSE(plan.empty()) << Bands::loadProblem().value_or("");
    // Far above every band: NFM at its own width.
    Memory m = parseOne("1,A,9999999,,,,,,,,,DV,");
    ASSERT_TRUE(m.row);
    EXPECT_EQ(m.row->mode, v1::NFM);
    EXPECT_EQ(m.row->bandwidthHz, 12500u);
    EXPECT_TRUE(m.row->modeFromBand);
    EXPECT_EQ(m.row->warnings, std::vector<std::string>{
                                   "mode \"DV\" is not one corv decodes; kept as nfm, no band recognised"});

    // Inside a band of the plan: that band's mode and its name in the warning.
    const Band* band = nullptr;
    // Groups, bands of width 0 and modes that DemodMode::named does not know are passed over,
    // because the expectations below read the width and dereference the mode.
    for (const Band& b : plan) {
        if (!b.isGroup() && b.bandwidthHz != 0 && DemodMode::named(b.mode)) {
            band = &b;
            break;
        }
    }
    ASSERT_NE(band, nullptr);
    // The lower edge may resolve to another entry of the plan; then the centre is tried, and the
    // ASSERT ends the test if that fails too. Bands are compared by address.
    const uint64_t hz = Bands::band(band->minHz, plan) == band ? band->minHz : band->centerHz();
    ASSERT_EQ(Bands::band(hz, plan), band);
    // Six decimals of a megahertz are single hertz, so the text reads back as the same hz. The
    // commas leave Mode empty, which counts as unknown just as DV does.
    m = parseOne("1,A,\"" + fixedText(static_cast<double>(hz) / 1e6, 6) + "\",,,,,,,,,,");
    ASSERT_TRUE(m.row);
    EXPECT_EQ(m.row->mode, *DemodMode::named(band->mode));
    EXPECT_EQ(m.row->bandwidthHz, band->bandwidthHz);
    ASSERT_EQ(m.row->warnings.size(), 1u);
    EXPECT_EQ(m.row->warnings[0], "mode \"\" is not one corv decodes; kept as " +
                                      lowerCased(DemodMode::wireName(m.row->mode)) + ", the " + band->name +
                                      " band's default");
}

TEST(CHIRPParseTest, HeadersAndRecordShapes) {
    ASSERT_TRUE(kLocaleSet);
    struct Refused {
        const char* name;
        std::string text;
    };
    // The header is the first record that is not blank, so Frequency on the second line is a
    // memory and does not help. Without that column parse throws for the whole text.
    for (const Refused& r : std::vector<Refused>{
             {"empty", ""},
             {"blank lines", "\n\n\r\n"},
             {"no frequency column", "Location,Name,Duplex,Offset,Tone,Mode,Comment\n1,A,,,,FM,\n"},
             {"frequency only in a memory", "Name\nFrequency\n"}}) {
        EXPECT_THROW(CHIRP::parse(r.text), CHIRPError) << r.name;
    }

    // A byte-order mark, surrounding blanks and letter case in the header; the later of two equal names.
    CHIRP::Parsed p = CHIRP::parse("\xEF\xBB\xBF"
                                   "Frequency,  NAME ,name\n146.52,first,second\n");
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0].hz, 146'520'000u);
    EXPECT_EQ(p.rows[0].name, "second");
    p = CHIRP::parse("Name,  FREQUENCY \nA,146.52\n");
    ASSERT_EQ(p.rows.size(), 1u);

    // Lines: blank lines count, a quoted break keeps the record's line, "" passes silently, a line of
    // blanks is a memory with no frequency, a short record reads empty columns.
    p = CHIRP::parse(kHeader + "\n\n\n1,A,bad\n" + "\"\"\n" + "2,\"B\nB\",146.52\n" + "   \n" + "3,C\n");
    const std::vector<CHIRP::Skipped> skipped = {
        {5, "frequency \"bad\" is not a number"}, {9, "frequency is blank"}, {10, "frequency is blank"}};
    EXPECT_EQ(p.skipped, skipped);
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0].line, 7);
    EXPECT_EQ(p.rows[0].name, "B\nB");
}

class CHIRPApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char tmpl[] = "/tmp/app-chirp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The member starts with an empty path because the folder does not exist at construction.
        // The clock is set after this assignment, which replaces the store, and load() must run
        // before apply will take the store.
        store_ = BookmarkStore(dir_ + "/bookmarks.json");
        // Each reading is 1000 ns after the last, so a stamp lies above the start value and no
        // higher than clock_.
        store_.setClock([this] { return clock_ += 1000; });
        store_.load();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A row that apply accepts as it stands: mode and width are set, while tone, duplex, offset,
    // note and warnings are left for the test to fill.
    static CHIRP::Row row(int line, std::string name, uint64_t hz) {
        CHIRP::Row r;
        r.line = line;
        r.name = std::move(name);
        r.hz = hz;
        r.mode = v1::NFM;
        r.bandwidthHz = 12500;
        return r;
    }

    std::string dir_;
    int64_t clock_ = 1'700'000'000'000'000'000;
    BookmarkStore store_{std::string()};
};

TEST_F(CHIRPApplyTest, AddsThenUpdatesWithTheSameIDs) {
    CHIRP::Row tone = row(2, "Rpt", 146'520'000);
    tone.tone = "88.5";
    tone.duplex = "-";
    tone.offsetHz = -600'000;
    tone.note = "club";
    tone.warnings = {"a warning"};
    const std::vector<CHIRP::Row> rows = {tone, row(3, "  Two ", 145'500'000), row(4, "Two", 145'500'000)};
    const CHIRP::Result first = CHIRP::apply(rows, store_, "Club");
    ASSERT_EQ(first.added.size(), 2u);
    ASSERT_EQ(first.updated.size(), 1u);
    EXPECT_EQ(first.updated[0].ID, first.added[1].ID)
        << "two memories of one name and frequency are one bookmark";
    EXPECT_EQ(first.warnings, (std::vector<CHIRP::Skipped>{{2, "a warning"}}));
    EXPECT_TRUE(first.skipped.empty());
    const Bookmark& b = store_.bookmarks().at(first.added[0].ID);
    EXPECT_EQ(b, first.added[0]);
    EXPECT_EQ(b.Name, "Rpt");
    EXPECT_EQ(b.Mode, "NFM");
    EXPECT_EQ(b.BandwidthHz, 12500u);
    EXPECT_EQ(b.Tone, "88.5");
    EXPECT_EQ(b.Duplex, "-");
    EXPECT_EQ(b.OffsetHz, -600'000);
    EXPECT_EQ(b.Note, "club");
    EXPECT_EQ(b.Tags, std::vector<std::string>{"Club"});
    EXPECT_GT(b.UpdatedNs, 1'700'000'000'000'000'000);
    EXPECT_LE(b.UpdatedNs, clock_);

    // A second run refreshes each, keeps what the file leaves empty, and adds nothing.
    std::vector<CHIRP::Row> again = rows;
    // An empty tone, an empty note and an offset of 0 mean that the file says nothing, so the
    // stored 88.5, club and -600 000 must survive the update.
    again[0].tone.clear();
    again[0].note.clear();
    again[0].offsetHz = 0;
    const CHIRP::Result second = CHIRP::apply(again, store_, "Other");
    EXPECT_TRUE(second.added.empty());
    ASSERT_EQ(second.updated.size(), 3u);
    EXPECT_EQ(second.updated[0].ID, first.added[0].ID);
    EXPECT_EQ(second.updated[1].ID, first.added[1].ID);
    EXPECT_EQ(second.updated[0].Tone, "88.5");
    EXPECT_EQ(second.updated[0].Note, "club");
    EXPECT_EQ(second.updated[0].OffsetHz, -600'000);
    EXPECT_EQ(second.updated[0].Tags, (std::vector<std::string>{"Club", "Other"}));
    EXPECT_EQ(store_.bookmarks().size(), 2u);

    // Renamed in between: the memory is added again.
    store_.renameBookmark(first.added[1].ID, "Renamed");
    // Matching goes by name and frequency, not by an ID kept from the last import, so Two no
    // longer finds the renamed bookmark.
    const CHIRP::Result third = CHIRP::apply({row(3, "Two", 145'500'000)}, store_, "");
    ASSERT_EQ(third.added.size(), 1u);
    EXPECT_NE(third.added[0].ID, first.added[1].ID);
    EXPECT_TRUE(third.added[0].Tags.empty()) << "an empty tag adds none";
}

TEST_F(CHIRPApplyTest, SkipsWhatCannotBeABookmark) {
    CHIRP::Row badTone = row(2, "A", 146'000'000);
    // parse would have emptied this tone and left a warning, so the refusal in apply is for rows
    // built another way.
    badTone.tone = "88.50";
    CHIRP::Row noMode = row(3, "B", 146'000'000);
    noMode.mode = v1::DEMOD_MODE_UNSPECIFIED;
    noMode.warnings = {"kept though skipped"};
    const CHIRP::Result r = CHIRP::apply({badTone, noMode, row(4, "C", 146'000'000)}, store_, "   ");
    const std::vector<CHIRP::Skipped> skipped = {
        {2, "tone must be a CTCSS tone such as 100.0 or a DCS code such as D023N"},
        {3, "a bookmark needs a mode"}};
    EXPECT_EQ(r.skipped, skipped);
    EXPECT_EQ(r.warnings, (std::vector<CHIRP::Skipped>{{3, "kept though skipped"}}));
    ASSERT_EQ(r.added.size(), 1u);
    EXPECT_TRUE(r.added[0].Tags.empty()) << "a tag of blanks adds nothing";
    // The 1 agrees with 1 added plus 0 updated; skipped rows are not counted as imported.
    EXPECT_EQ(CHIRP::summary(r, "x.csv"), "Imported 1 from x.csv: 1 added, 0 updated, 2 skipped");
}

TEST_F(CHIRPApplyTest, NamelessMemoriesTakeThePlanChannelOrTheFrequency) {
    const std::vector<Band>& plan = Bands::builtIn();
    ASSERT_FALSE(plan.empty()) << Bands::loadProblem().value_or("");
    const PlanChannel* channel = nullptr;
    for (const Band& b : plan) {
        if (!b.isGroup() && !b.channels.empty()) {
            channel = &b.channels.front();
            break;
        }
    }
    ASSERT_NE(channel, nullptr);
    // About 1e16 Hz. The ASSERT makes sure that no channel of the plan matches there, so the name
    // has to come from the frequency.
    const uint64_t far = 9'999'999'000'000'000;
    ASSERT_FALSE(Plans::channel(far, plan));
    const CHIRP::Result r = CHIRP::apply({row(2, " ", channel->hz), row(3, "", far)}, store_, "t");
    ASSERT_EQ(r.added.size(), 2u);
    // Asks Plans::channel for the expected name, since another channel of the plan may share the
    // frequency and be the one found.
    EXPECT_EQ(r.added[0].Name, Plans::channel(channel->hz, plan)->channel->name);
    EXPECT_EQ(r.added[1].Name, BookmarkNaming::frequencyWords(far));
}

TEST_F(CHIRPApplyTest, AStoreNotLoadedIsRefusedWhole) {
    BookmarkStore unloaded(dir_ + "/other.json");
    try {
        // Without load() apply throws for the whole call instead of reporting a skip per row, and
        // the error text is the store's path.
        CHIRP::apply({row(2, "A", 146'000'000)}, unloaded, "t");
        FAIL() << "applied to a store not loaded";
    } catch (const BookmarkError& e) {
        EXPECT_EQ(e.kind(), BookmarkError::Kind::notLoaded);
        EXPECT_EQ(e.text(), dir_ + "/other.json");
    }
    EXPECT_TRUE(unloaded.bookmarks().empty());
}

TEST(CHIRPWordsTest, SkippedLinesGoByLineTheParsesFirst) {
    const std::vector<CHIRP::Skipped> parsed = {{3, "parse 3"}, {7, "parse 7"}, {9, "parse 9"}};
    const std::vector<CHIRP::Skipped> applied = {{2, "apply 2"}, {7, "apply 7"}, {8, "apply 8"}};
    const std::vector<CHIRP::Skipped> want = {{2, "apply 2"}, {3, "parse 3"}, {7, "parse 7"},
                                              {7, "apply 7"}, {8, "apply 8"}, {9, "parse 9"}};
    EXPECT_EQ(CHIRP::skippedInOrder(parsed, applied), want);
    EXPECT_EQ(CHIRP::skippedInOrder({}, applied), applied);
    EXPECT_TRUE(CHIRP::skippedInOrder({}, {}).empty());
}

TEST(CHIRPWordsTest, RefusalNamesTheFile) {
    EXPECT_EQ(CHIRP::refusalWords("radio.csv"),
              "radio.csv has no Frequency column; is it a CHIRP CSV export?");
}

// Every export in the fixtures: its memories as Python reads them, and two imports into one store.
TEST_F(CHIRPApplyTest, ExportsReadAsPythonReadsThem) {
    testing::expectExportsReadAsPythonReadsThem(CORVANE_CHIRP_FIXTURES, dir_);
}

} // namespace
} // namespace corvane::app
