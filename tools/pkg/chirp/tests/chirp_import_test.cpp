/*
 * Follows an export from text to saved bookmarks. One group of tests feeds Parse() a full
 * hand-made file and then small ones that each single out a cell or header rule; the other passes
 * rows to Apply() with a store in a fresh temporary directory, saving and reopening it where the
 * file's content matters. exportFile() serves both groups, so a change to its records shifts the
 * line numbers, row indexes and counts expected in more than one test.
 */
#include "pkg/chirp/Apply.hpp"
#include "pkg/chirp/Parse.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace corvane::tools::chirp {
namespace {

// The mixed-case names match because the parser lowers them; columns it has no entry for, such as
// TStep or Power, are passed over.
const char* kHeader = "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
                      "RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE";

// A hand-made export as CHIRP writes it: a byte-order mark, CRLF line ends, a quoted newline.
std::string exportFile() {
    return std::string("\xef\xbb\xbf") + kHeader + "\r\n" +
           "0,Simplex,146.520000,,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,FM,5.00,,50W,calling,,,,\r\n"
           "1,\"Rptr\r\nNorth\",146.940000,-,0.600000,Tone,100.0,88.5,023,NN,023,Tone->Tone,NFM,5.00,,50W,"
           "\"club \"\"K1\"\"\",,,,\r\n"
           "2,DStar,146.520000,,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,DV,5.00,,50W,,CQCQCQ,,,\r\n"
           "3,Split,146.520000,split,147.120000,DTCS,88.5,88.5,23,RN,023,Tone->Tone,NFM,5.00,,50W,,,,,\r\n"
           "4,Zero,0,,0,,88.5,88.5,023,NN,023,Tone->Tone,FM,5.00,,50W,,,,,\r\n"
           "5,,156.800000,,0,TSQL,88.5,88.50,023,NN,023,Tone->Tone,FM,5.00,,50W,,,,,\r\n"
           "6,Odd,146.550000,x,0.6,Cross,88.5,88.5,754,RR,023,DTCS->Tone,AM,5.00,,50W,,,,,\r\n"
           "\r\n"
           "7,Ham,abc,,,,,,,,,,,,,,,,,,\r\n";
}

tools::Result<Parsed> parse(const std::string& text) {
    std::istringstream in(text);
    return Parse(in);
}

TEST(ChirpImportTest, ParsesAHandMadeExport) {
    auto parsed = parse(exportFile());
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    const auto& rows = parsed->rows;
    // Eight records less two with an unusable frequency; the skipped ones leave no gap, so rows[4]
    // is the record numbered 5.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(parsed->skipped, (std::vector<Skipped>{{7, "frequency \"0\" is not above 0"},
                                                     {11, "frequency \"abc\" is not a number"}}));

    EXPECT_EQ(rows[0].Line, 2);
    EXPECT_EQ(rows[0].Hz, 146520000u);
    EXPECT_EQ(rows[0].Mode, v1::NFM);
    EXPECT_EQ(rows[0].BandwidthHz, 25000u);
    EXPECT_EQ(rows[0].Note, "calling");
    // The tone columns hold 88.5 here, but a blank Tone cell means that none of them is read.
    EXPECT_TRUE(rows[0].Tone.empty());

    EXPECT_EQ(rows[1].Line, 3);
    EXPECT_EQ(rows[1].Name, "Rptr\nNorth");
    EXPECT_EQ(rows[1].Note, "club \"K1\"");
    EXPECT_EQ(rows[1].BandwidthHz, 12500u);
    EXPECT_EQ(rows[1].Tone, "100.0");
    EXPECT_EQ(rows[1].Duplex, "-");
    EXPECT_EQ(rows[1].OffsetHz, -600000);

    EXPECT_EQ(rows[2].Line, 5);
    EXPECT_EQ(rows[2].Mode, v1::NFM);
    // The band's default for this mode is 12500, unlike the 25000 that the word FM gives on the
    // same frequency in rows[0].
    EXPECT_EQ(rows[2].BandwidthHz, 12500u);
    EXPECT_TRUE(rows[2].ModeFromBand);
    EXPECT_EQ(rows[2].Warnings,
              (std::vector<std::string>{
                  "mode \"DV\" is not one corv decodes; kept as nfm, the 2 m amateur band's default"}));

    // The code cell is "23" and the polarity "RN": the code is padded to three digits and the
    // leading R becomes I.
    EXPECT_EQ(rows[3].Tone, "D023I");
    EXPECT_EQ(rows[3].Duplex, "split");
    // 147.12 MHz less the row's own 146.52 MHz.
    EXPECT_EQ(rows[3].OffsetHz, 600000);

    EXPECT_EQ(rows[4].Line, 8);
    EXPECT_EQ(rows[4].Name, "");
    // TSQL reads cToneFreq, which holds "88.50" while rToneFreq holds "88.5"; the warning below
    // quotes the former and so shows which column was taken.
    EXPECT_TRUE(rows[4].Tone.empty());
    EXPECT_EQ(rows[4].Warnings,
              (std::vector<std::string>{"tone \"88.50\" is not a CTCSS tone or a DCS code; left empty"}));

    EXPECT_EQ(rows[5].Mode, v1::AM);
    EXPECT_EQ(rows[5].BandwidthHz, 10000u);
    // A Cross row whose CrossMode starts with DTCS, so the code is used and the tone after the
    // arrow is not.
    EXPECT_EQ(rows[5].Tone, "D754I");
    EXPECT_TRUE(rows[5].Duplex.empty());
    EXPECT_EQ(rows[5].Warnings,
              (std::vector<std::string>{"duplex \"x\" is not one of +, -, split or off; left empty"}));
}

TEST(ChirpImportTest, CellsAndHeaders) {
    struct Case {
        const char* name;
        std::string text;
        std::string skipped; // the one skip reason, or empty for one kept row
        std::vector<std::string> warnings;
        std::string tone, duplex;
        int64_t offset = 0;
    };
    // Each text leaves out the columns it does not test, which also exercises absent columns. In
    // the repeated-column case the first cell is "x", so the row survives only if the second
    // column is read. The "zz" offset draws no warning because "off" returns before the offset is
    // looked at.
    const Case cases[] = {
        {"blank frequency", "Frequency,Name\n ,x\n", "frequency is blank", {}, "", "", 0},
        {"infinite frequency", "frequency\ninf\n", "frequency \"inf\" is not a number", {}, "", "", 0},
        {"negative frequency", "frequency\n-1\n", "frequency \"-1\" is not above 0", {}, "", "", 0},
        {"last repeated column counts", "Frequency,frequency\nx,146.52\n", "", {}, "", "", 0},
        {"short record", "Frequency,Duplex,Offset\n146.52\n", "", {}, "", "", 0},
        {"off reads no offset", "Frequency,Duplex,Offset\n146.52,off,zz\n", "", {}, "", "off", 0},
        {"plus", "Frequency,Duplex,Offset\n146.52,+,0.6\n", "", {}, "", "+", 600000},
        {"bad offset",
         "Frequency,Duplex,Offset\n146.52,+,-0.6\n",
         "",
         {"offset \"-0.6\" is not a number; duplex + left empty"},
         "",
         "",
         0},
        {"cross tone",
         "Frequency,Tone,rToneFreq,CrossMode\n146.52,Cross,67.0,Tone->DTCS\n",
         "",
         {},
         "67.0",
         "",
         0},
        {"cross other", "Frequency,Tone,rToneFreq,CrossMode\n146.52,Cross,67.0,->Tone\n", "", {}, "", "", 0},
        {"dcs empty code", "Frequency,Tone,DtcsCode\n146.52,DTCS,\n", "", {}, "", "", 0},
        {"bad dcs code",
         "Frequency,Tone,DtcsCode,DtcsPolarity\n146.52,DTCS,24,NN\n",
         "",
         {"tone \"024 NN\" is not a CTCSS tone or a DCS code; left empty"},
         "",
         "",
         0},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.text);
        ASSERT_TRUE(parsed.ok()) << c.name;
        // A case with a skip reason ends here, as it has no row to compare.
        if (!c.skipped.empty()) {
            ASSERT_EQ(parsed->skipped.size(), 1u) << c.name;
            EXPECT_EQ(parsed->skipped[0].Reason, c.skipped) << c.name;
            continue;
        }
        ASSERT_EQ(parsed->rows.size(), 1u) << c.name;
        const Row& row = parsed->rows[0];
        EXPECT_EQ(row.Hz, 146520000u) << c.name;
        // No mode column: every row also carries the band's-default mode warning.
        ASSERT_FALSE(row.Warnings.empty()) << c.name;
        // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
        // the warning depends on the band plan. The comparison after it starts at the second
        // warning, which is why the list must not be empty.
        EXPECT_EQ(row.Warnings.front().rfind("mode \"\" is not one corv decodes", 0), 0u) << c.name;
        EXPECT_EQ(std::vector<std::string>(row.Warnings.begin() + 1, row.Warnings.end()), c.warnings)
            << c.name;
        EXPECT_EQ(row.Tone, c.tone) << c.name;
        EXPECT_EQ(row.Duplex, c.duplex) << c.name;
        EXPECT_EQ(row.OffsetHz, c.offset) << c.name;
    }

    // The empty text has no header record at all, while the other has a header without the column;
    // both must give the same error.
    for (const std::string text : {"", "Name,Mode\nx,FM\n"}) {
        auto parsed = parse(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_TRUE(IsErrNoFrequency(parsed.error()));
        EXPECT_EQ(parsed.error().message(), "no Frequency column");
    }
    // The mark goes first and then the spaces around the name, so the column is found. The "" line
    // is one empty field, which counts neither as a row nor as skipped.
    auto onlyHeader = parse("\xef\xbb\xbf Frequency \n\"\"\n");
    ASSERT_TRUE(onlyHeader.ok());
    EXPECT_TRUE(onlyHeader->rows.empty());
    EXPECT_TRUE(onlyHeader->skipped.empty());
}

TEST(ChirpImportTest, ApplyTwiceUpdatesEveryRowWithTheSameIDs) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/corv-chirp-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    auto parsed = parse(exportFile());
    ASSERT_TRUE(parsed.ok());
    const std::string tag = Tag("/somewhere/radio-2024.csv");
    EXPECT_EQ(tag, "radio-2024");

    auto store = bookmarks::Store::Open(dir + "/bookmarks.json");
    ASSERT_TRUE(store.ok());
    const Result first = Apply(*store, parsed->rows, tag);
    EXPECT_EQ(first.Added.size(), parsed->rows.size());
    EXPECT_TRUE(first.Updated.empty());
    EXPECT_TRUE(first.Skipped.empty());
    // The row at 156.8 MHz has no name and gets the one NameFor() gives that frequency.
    EXPECT_EQ(first.Added[4].Name, "16");
    EXPECT_EQ(first.Added[3].Mode, "NFM");
    EXPECT_EQ(first.Added[3].Tags, (std::vector<std::string>{"radio-2024"}));
    ASSERT_TRUE(store->Save().ok());

    // Opened again from disk, so the second import has to recognise its bookmarks by what was
    // saved.
    auto reopened = bookmarks::Store::Open(dir + "/bookmarks.json");
    ASSERT_TRUE(reopened.ok());
    const Result second = Apply(*reopened, parsed->rows, tag);
    EXPECT_TRUE(second.Added.empty());
    ASSERT_EQ(second.Updated.size(), first.Added.size());
    // Matching by index also requires the updates to come in the order of the first import.
    for (size_t i = 0; i < second.Updated.size(); ++i) {
        EXPECT_EQ(second.Updated[i].ID, first.Added[i].ID) << i;
        EXPECT_EQ(second.Updated[i].Tags, first.Added[i].Tags) << i;
    }
    EXPECT_EQ(reopened->List().size(), first.Added.size());
    std::filesystem::remove_all(dir);
}

TEST(ChirpImportTest, ApplySkipsWhatTheStoreRefuses) {
    char tmpl[] = "/tmp/corv-chirp-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    auto store = bookmarks::Store::Open(std::string(tmpl) + "/bookmarks.json");
    ASSERT_TRUE(store.ok());
    Row bad;
    bad.Line = 9;
    bad.Name = "x";
    bad.Hz = 146520000;
    bad.Mode = v1::DEMOD_MODE_UNSPECIFIED;
    const Result r = Apply(*store, {bad}, "");
    EXPECT_EQ(r.Skipped,
              (std::vector<Skipped>{{9, "a bookmark needs a mode: one of NFM, AM, WFM, USB, LSB, CW"}}));
    std::filesystem::remove_all(tmpl);
}

TEST(ChirpImportTest, ANameWithInvalidUTF8SavesWithoutACrash) {
    char tmpl[] = "/tmp/corv-chirp-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/bookmarks.json";
    // 0xe9 and 0xc3 each open a multi-byte UTF-8 sequence that the next character does not
    // continue. After saving and reopening, each stands as U+FFFD, the bytes ef bf bd, and the
    // text around them is unchanged.
    auto parsed = parse("Name,Frequency,Mode\n\"Caf\xe9 <\xc3\",146.52,NFM\n");
    ASSERT_TRUE(parsed.ok());
    auto store = bookmarks::Store::Open(path);
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(Apply(*store, parsed->rows, "").Added.size(), 1u);
    ASSERT_TRUE(store->Save().ok());
    auto reopened = bookmarks::Store::Open(path);
    ASSERT_TRUE(reopened.ok()) << reopened.error().message();
    EXPECT_EQ(reopened->List().at(0).Name, "Caf\xef\xbf\xbd <\xef\xbf\xbd");
    std::filesystem::remove_all(tmpl);
}

TEST(ChirpImportTest, NamesAndTags) {
    EXPECT_EQ(NameFor(156800000), "16");
    EXPECT_EQ(NameFor(145500000), "145.500 MHz");
    // Only the last extension goes, so "radio.v2.csv" keeps its "v2". A dot in a directory name
    // does not count, a trailing slash is ignored, and a bare ".csv" leaves an empty tag.
    const std::pair<const char*, const char*> tags[] = {
        {"radio-2024.csv", "radio-2024"},
        {"/a/b.c/radio.v2.csv", "radio.v2"},
        {".csv", ""},
        {"dir/noext", "noext"},
        {"dir/x.csv/", "x"},
    };
    for (const auto& [path, want] : tags) {
        EXPECT_EQ(Tag(path), want) << path;
    }
}

} // namespace
} // namespace corvane::tools::chirp
