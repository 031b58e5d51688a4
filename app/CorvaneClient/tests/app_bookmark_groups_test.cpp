/*
 * Checks how bookmarks on one frequency form a group, how a heard tone picks the bookmark that
 * speaks for it, and how tones and frequencies are spelled. Two forms of a DCS code meet here:
 * Tone stores the value of the octal digits, so D023N holds 19, while SubAudibleTone carries the
 * digits read as a decimal number, 23. Matching has to convert between them, and a mix-up would
 * still compile.
 */
#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/SubAudibleTone.hpp"
#include "CorvaneClient/Plan/Tone.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

Bookmark bookmark(std::string id, std::string name, uint64_t hz, std::string tone = {}) {
    Bookmark b;
    b.ID = std::move(id);
    b.Name = std::move(name);
    b.Hz = hz;
    b.Tone = std::move(tone);
    return b;
}

TEST(BookmarkGroupTest, GroupsByFrequencyOldestFirst) {
    ASSERT_TRUE(kLocaleSet);
    EXPECT_FALSE(BookmarkGroup::make({}));
    const auto single = *BookmarkGroup::make({bookmark("bm_1", "solo", 5)});
    EXPECT_EQ(single.countWords(), std::nullopt);
    EXPECT_FALSE(single.isMerged());
    EXPECT_EQ(single.words(), "solo");

    // The input is deliberately out of order: bm_3 comes first at 100, yet bm_1 leads the group
    // and gives it its id. The other two bookmarks make up the "+2".
    const std::vector<Bookmark> list = {bookmark("bm_3", "c", 100), bookmark("bm_1", "a", 100),
                                        bookmark("bm_9", "b", 200), bookmark("bm_2", "d", 100)};
    const auto groups = BookmarkGroup::grouped(list);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].hz(), 100u);
    EXPECT_EQ(groups[0].id(), "bm_1");
    EXPECT_EQ(groups[0].others(), 2u);
    EXPECT_EQ(groups[0].countWords(), "+2");
    EXPECT_EQ(groups[0].words(), "a +2");
    EXPECT_EQ(groups[1].lead().Name, "b");
    EXPECT_TRUE(BookmarkGroup::grouped({}).empty());
    // Looking up one frequency must give the same group as grouping the whole list.
    EXPECT_EQ(BookmarkGroup::at(100, list), groups[0]);
    EXPECT_FALSE(BookmarkGroup::at(101, list));

    // Equal ids keep their given order.
    const auto same = *BookmarkGroup::make({bookmark("bm_1", "first", 1), bookmark("bm_1", "second", 1)});
    EXPECT_EQ(same.lead().Name, "first");
}

TEST(BookmarkGroupTest, HeardToneNamesTheSpeaker) {
    // "by hand" carries "100", which Tone::parse refuses, so it cannot match a heard 100.0.
    // "pl100" and "pl100 again" share one tone, and the lower id is chosen.
    const auto group = *BookmarkGroup::make(
        {bookmark("bm_1", "plain", 446006250), bookmark("bm_2", "pl100", 446006250, "100.0"),
         bookmark("bm_3", "by hand", 446006250, "100"), bookmark("bm_4", "pl100 again", 446006250, "100.0"),
         bookmark("bm_5", "dcs", 446006250, "D023N"), bookmark("bm_6", "dcs inverted", 446006250, "D754I")});
    struct Case {
        std::optional<SubAudibleTone> heard;
        const char* speaker; // nullptr: none
        const char* entry;
    };
    // With no matching tone there is no speaker, and entry falls back to the lead, "plain". The
    // polarity of a DCS code has to match as well: 023 heard inverted does not select the D023N
    // bookmark.
    const std::vector<Case> cases = {
        {SubAudibleTone::ctcss(100.0, 99.93), "pl100", "pl100"}, // the older of two
        {SubAudibleTone::ctcss(103.5, 103.4), nullptr, "plain"},
        {std::nullopt, nullptr, "plain"},
        {SubAudibleTone::dcs(23, false), "dcs", "dcs"},
        {SubAudibleTone::dcs(23, true), nullptr, "plain"},
        {SubAudibleTone::dcs(19, false), nullptr, "plain"}, // the octal value is not what is heard
        {SubAudibleTone::dcs(754, true), "dcs inverted", "dcs inverted"},
        {SubAudibleTone::dcs(754, false), nullptr, "plain"},
    };
    for (const auto& c : cases) {
        const auto speaker = group.speaker(c.heard);
        EXPECT_EQ(speaker ? speaker->Name : std::string(), c.speaker ? c.speaker : "");
        EXPECT_EQ(group.entry(c.heard).Name, c.entry);
    }
}

TEST(BookmarkGroupTest, ToneParsingMatchingAndWords) {
    struct Case {
        const char* text;
        std::optional<Tone> tone;
        const char* words;
    };
    // 023 and 0754 are octal literals, 19 and 492 in decimal. Parsing is strict: a CTCSS tone
    // needs its decimal, with a point and not a comma, and the letters of a DCS code must be upper
    // case.
    const std::vector<Case> cases = {
        {"100.0", Tone{Tone::Kind::ctcss, 100.0, 0, false}, "PL 100.0"},
        {"D023N", Tone{Tone::Kind::dcs, 0, 023, false}, "DCS 023"},
        {"D754I", Tone{Tone::Kind::dcs, 0, 0754, true}, "DCS 754 inverted"},
        {"100", std::nullopt, ""},
        {"100,0", std::nullopt, ""},
        {"d023n", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        try {
            // Refused rows must throw here; if parse returned for one of them, the assertion on
            // c.tone would fail.
            const Tone t = Tone::parse(c.text);
            ASSERT_TRUE(c.tone) << c.text;
            EXPECT_EQ(t, *c.tone);
            EXPECT_EQ(t.words(), c.words);
            EXPECT_EQ(t.spelling(), c.text);
        } catch (const ToneError& e) {
            EXPECT_FALSE(c.tone) << c.text;
            EXPECT_STREQ(e.message(), "tone must be a CTCSS tone such as 100.0 or a DCS code such as D023N");
            EXPECT_EQ(e.message(), ToneError::sentence);
        }
    }
    EXPECT_EQ(ToneError::sentence, "tone must be a CTCSS tone such as 100.0 or a DCS code such as D023N");
    // A tone matches on the standard frequency, the first argument, so the measured 0 does not
    // matter. 0.04 Hz off is accepted and 0.06 Hz is not.
    EXPECT_TRUE(Tone::parse("100.0").matches(SubAudibleTone::ctcss(100.04, 0)));
    EXPECT_FALSE(Tone::parse("100.0").matches(SubAudibleTone::ctcss(100.06, 0)));
    // The kinds must agree before any number counts: DCS 100 is not the 100.0 Hz tone.
    EXPECT_FALSE(Tone::parse("100.0").matches(SubAudibleTone::dcs(100, false)));
    EXPECT_FALSE(Tone::parse("D023N").matches(SubAudibleTone::ctcss(23, 23)));
}

TEST(BookmarkGroupTest, EveryTableToneSpellsAsItParses) {
    ASSERT_EQ(Tone::ctcssTable.size(), 50u);
    EXPECT_EQ(Tone::ctcssTable.front(), 67.0);
    EXPECT_EQ(Tone::ctcssTable.back(), 254.1);
    EXPECT_TRUE(std::is_sorted(Tone::ctcssTable.begin(), Tone::ctcssTable.end()));
    ASSERT_EQ(Tone::dcsCodes.size(), 104u);
    EXPECT_EQ(Tone::dcsCodes.front(), 023);
    EXPECT_EQ(Tone::dcsCodes.back(), 0754);
    // Each table value must come back equal after being spelled and parsed, so a rounding slip in
    // the spelling of any tone shows up.
    for (const double hz : Tone::ctcssTable) {
        const Tone t{Tone::Kind::ctcss, hz, 0, false};
        EXPECT_EQ(Tone::parse(t.spelling()), t) << t.spelling();
    }
    for (const auto code : Tone::dcsCodes) {
        for (const bool inverted : {false, true}) {
            const Tone t{Tone::Kind::dcs, 0, code, inverted};
            EXPECT_EQ(Tone::parse(t.spelling()), t) << t.spelling();
        }
    }
    // The decimal 19 is 2 * 8 + 3, so it is written with the octal digits 23, padded to three
    // places.
    EXPECT_EQ((Tone{Tone::Kind::dcs, 0, 19, true}).spelling(), "D023I");
    EXPECT_EQ((Tone{Tone::Kind::dcs, 0, 19, true}).words(), "DCS 023 inverted");
    EXPECT_EQ((Tone{Tone::Kind::ctcss, 69.3, 0, false}).spelling(), "69.3");
    EXPECT_EQ((Tone{Tone::Kind::ctcss, 69.3, 0, false}).words(), "PL 69.3");
}

TEST(BookmarkGroupTest, EqualTonesHashAlikeAndDifferentOnesApart) {
    const std::hash<Tone> hash;
    struct Case {
        const char* name;
        Tone a;
        Tone b;
        bool equal;
    };
    // Equal tones must hash alike or unordered containers lose them. Zero is the trap: 0.0 ==
    // -0.0, though their bits differ, so hashing the raw bits would break the rule. In the last
    // row only the kind differs, so it has to enter the hash too.
    const std::vector<Case> cases = {
        {"parsed and built CTCSS", Tone::parse("100.0"), Tone{Tone::Kind::ctcss, 100.0, 0, false}, true},
        {"parsed and built DCS", Tone::parse("D023N"), Tone{Tone::Kind::dcs, 0, 19, false}, true},
        {"zero of either sign", Tone{Tone::Kind::ctcss, 0.0, 0, false},
         Tone{Tone::Kind::ctcss, -0.0, 0, false}, true},
        {"frequency", Tone::parse("100.0"), Tone::parse("103.5"), false},
        {"code", Tone::parse("D023N"), Tone::parse("D025N"), false},
        {"polarity", Tone::parse("D023N"), Tone::parse("D023I"), false},
        {"kind alone", Tone{Tone::Kind::ctcss, 0, 19, false}, Tone{Tone::Kind::dcs, 0, 19, false}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(hash(c.a) == hash(c.b), c.equal) << c.name;
    }

    // Every tone of the two tables, both polarities of each code, keeps a hash of its own.
    std::vector<Tone> every;
    for (const double hz : Tone::ctcssTable) {
        every.push_back(Tone{Tone::Kind::ctcss, hz, 0, false});
    }
    for (const auto code : Tone::dcsCodes) {
        every.push_back(Tone{Tone::Kind::dcs, 0, code, false});
        every.push_back(Tone{Tone::Kind::dcs, 0, code, true});
    }
    std::unordered_set<std::size_t> hashes;
    std::unordered_set<Tone> tones;
    for (const Tone& t : every) {
        // insert reports false when the value is already present, so any collision among the 258
        // tones (50 CTCSS, 104 codes in two polarities) fails here. The standard does not promise
        // distinct hashes; this test demands them for these tables.
        EXPECT_TRUE(hashes.insert(hash(t)).second) << t.spelling();
        tones.insert(t);
    }
    EXPECT_EQ(tones.size(), every.size());
    // Looks up freshly parsed copies rather than the stored objects, so hash and equality have to
    // work together.
    for (const Tone& t : every) {
        EXPECT_EQ(tones.count(Tone::parse(t.spelling())), 1u) << t.spelling();
    }
}

TEST(BookmarkGroupTest, HeardToneFromTelemetry) {
    struct Case {
        v1::SubAudibleKind kind;
        double measured, standard;
        uint32_t code;
        bool inverted;
        std::optional<SubAudibleTone> tone;
        const char* words;
    };
    // The kind decides which fields count. CTCSS needs a nonzero standard tone, and a measured one
    // alone gives nothing. DCS needs a nonzero code. With no kind, or the unknown value 42, the
    // filled-in fields are ignored.
    const std::vector<Case> cases = {
        {v1::SUB_AUDIBLE_CTCSS, 99.9, 100.0, 0, false, SubAudibleTone::ctcss(100.0, 99.9), "PL 100.0"},
        {v1::SUB_AUDIBLE_CTCSS, 99.9, 0, 0, false, std::nullopt, ""},
        {v1::SUB_AUDIBLE_DCS, 0, 0, 23, false, SubAudibleTone::dcs(23, false), "DCS 023"},
        {v1::SUB_AUDIBLE_DCS, 0, 0, 754, true, SubAudibleTone::dcs(754, true), "DCS 754 inverted"},
        {v1::SUB_AUDIBLE_DCS, 0, 0, 0, false, std::nullopt, ""},
        {v1::SUB_AUDIBLE_NONE, 99.9, 100.0, 23, false, std::nullopt, ""},
        {static_cast<v1::SubAudibleKind>(42), 99.9, 100.0, 23, false, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        v1::SubAudible body;
        body.set_kind(c.kind);
        body.set_tone_hz(c.measured);
        body.set_standard_tone_hz(c.standard);
        body.set_dcs_code(c.code);
        body.set_dcs_inverted(c.inverted);
        const auto tone = SubAudibleTone::from(body);
        EXPECT_EQ(tone, c.tone);
        if (tone) {
            EXPECT_EQ(tone->words(), c.words);
        }
    }
    // The digits are padded to three places.
    EXPECT_EQ(SubAudibleTone::dcs(7, false).words(), "DCS 007");
}

TEST(BookmarkGroupTest, FrequencyWords) {
    struct Case {
        uint64_t hz;
        const char* words;
    };
    // The unit is chosen before rounding, so 999999 stays in kHz and reads "1000.0 kHz". In MHz a
    // fourth decimal appears only when it makes the figure exact: 145512500 is exactly 145.5125,
    // while 446006250 would need five decimals and is cut back to three.
    const std::vector<Case> cases = {
        {0, "0 Hz"},
        {999, "999 Hz"},
        {1000, "1.0 kHz"},
        {25060, "25.1 kHz"},
        {999999, "1000.0 kHz"},
        {1000000, "1.000 MHz"},
        {145500000, "145.500 MHz"},
        {145512500, "145.5125 MHz"},
        {446006250, "446.006 MHz"},
        {999999500, "999.9995 MHz"},
        {1000000000, "1.000 GHz"},
        {1296000000, "1.296 GHz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BookmarkNaming::frequencyWords(c.hz), c.words) << c.hz;
    }
}

} // namespace
} // namespace corvane::app
