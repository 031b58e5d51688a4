/*
 * Runs the digit model of a frequency field through tables of keystrokes and compares the texts,
 * the caret and the commit verdict it ends with. A fresh FrequencyDigits is first loaded with
 * hertz, or with nothing, and the strokes then edit those digits. Megahertz and fraction are
 * separate groups; inKhz and caret together say where the next stroke acts. Commit turns the
 * digits back into a frequency to tune, keep or refuse. Fine steps are checked apart, as they need
 * no loaded field.
 */
#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Readings/FrequencyDigits.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::app {
namespace tuning_digits {
namespace {

using Key = FrequencyDigits::Key;
using Kind = FrequencyEntry::Commit::Kind;

// One keystroke: a key, or a typed text.
struct Stroke {
    // runEdit looks at the key first, then at forwardDelete, and types the text only when neither
    // is set.
    std::optional<Key> key;
    std::string text;
    bool forwardDelete = false;
};
Stroke k(Key key) { return {key, {}, false}; }
Stroke t(std::string text) { return {std::nullopt, std::move(text), false}; }
Stroke del() { return {std::nullopt, {}, true}; }

struct EditCase {
    const char* what;
    std::optional<uint64_t> loaded;
    // Where the caret starts: the group and index, before the strokes.
    bool startInKhz;
    // Counts positions between digits: in 145 it runs from 0, before the 1, to 3, after the 5,
    // where a digit can still be appended.
    size_t startCaret;
    std::vector<Stroke> strokes;
    const char* mhz;
    const char* khz;
    bool endInKhz;
    size_t endCaret;
};

FrequencyDigits runEdit(const EditCase& c) {
    FrequencyDigits d;
    d.load(c.loaded);
    // Set after load, so the row decides the starting position whatever load has done to it.
    d.inKhz = c.startInKhz;
    d.caret = c.startCaret;
    for (const Stroke& s : c.strokes) {
        if (s.key) {
            d.press(*s.key);
        } else if (s.forwardDelete) {
            d.forwardDelete();
        } else {
            d.type(s.text);
        }
    }
    return d;
}

TEST(app_tuning_digits, LoadingSplitsTheGroupsWithoutTheTensOfHertz) {
    ASSERT_TRUE(testing::kLocaleSet);
    // 145'512'345 Hz gives 145 and 5123: four fraction digits reach down to 100 Hz and the last 45
    // Hz are cut off, not rounded. They survive in loadedHz.
    const struct {
        std::optional<uint64_t> hz;
        const char* mhz;
        const char* khz;
    } cases[] = {
        {145'500'000, "145", "5000"}, {145'512'345, "145", "5123"}, {7'100'000, "7", "1000"},
        {500'000, "0", "5000"},       {std::nullopt, "", "0000"},   {6'000'000'000, "6000", "0000"},
    };
    for (const auto& c : cases) {
        FrequencyDigits d;
        d.load(c.hz);
        EXPECT_EQ(d.mhzText(), c.mhz);
        EXPECT_EQ(d.khzText(), c.khz);
        EXPECT_EQ(d.loadedHz, c.hz);
    }
}

TEST(app_tuning_digits, EditTables) {
    // Traced for 7, point, 1 on 145.5000: the 7 makes 745, the point drops the 45 and enters the
    // fraction, and the 1 overwrites the 5, leaving 7.1000. Megahertz stop at four digits and the
    // fraction at six. The fraction also keeps its first four places: backspace at caret 3 in 5123
    // zeroes the 2 and gives 5103, while a fifth or sixth digit is removed.
    const EditCase cases[] = {
        {"digits overwrite", 145'500'000, false, 0, {t("1"), t("4"), t("6")}, "146", "5000", false, 3},
        {"a point cuts the group after the caret", 145'500'000, false, 0, {t("7"), t("."), t("1")}, "7", "1000", true, 1},
        {"a comma does the same", 145'500'000, false, 2, {t(",")}, "14", "5000", true, 0},
        {"a point at the start keeps one digit", 145'500'000, false, 0, {t(".")}, "1", "5000", true, 0},
        {"a point in the fraction does nothing", 145'500'000, true, 2, {t(".")}, "145", "5000", true, 2},
        {"a fourth megahertz digit", 145'500'000, false, 3, {t("9")}, "1459", "5000", false, 4},
        {"no fifth megahertz digit", 1'450'000'000, false, 4, {t("9")}, "1450", "0000", false, 4},
        {"fraction grows to six", 145'500'000, true, 4, {t("2"), t("5")}, "145", "500025", true, 6},
        {"no seventh fraction digit", 145'500'000, true, 4, {t("2"), t("5"), t("7")}, "145", "500025", true, 6},
        {"left in megahertz", 145'500'000, false, 2, {k(Key::left)}, "145", "5000", false, 1},
        {"left at the start stays", 145'500'000, false, 0, {k(Key::left)}, "145", "5000", false, 0},
        {"left from the first fraction digit", 145'500'000, true, 0, {k(Key::left)}, "145", "5000", false, 3},
        {"right at the megahertz end", 145'500'000, false, 3, {k(Key::right)}, "145", "5000", true, 0},
        {"right at the fraction end stays", 145'500'000, true, 4, {k(Key::right)}, "145", "5000", true, 4},
        {"backspace in megahertz", 145'500'000, false, 2, {k(Key::backspace)}, "15", "5000", false, 1},
        {"backspace at the start", 145'500'000, false, 0, {k(Key::backspace)}, "145", "5000", false, 0},
        {"backspace at the first fraction digit", 145'500'000, true, 0, {k(Key::backspace)}, "145", "5000", false, 3},
        {"backspace on the fourth writes a zero", 145'512'300, true, 3, {k(Key::backspace)}, "145", "5103", true, 2},
        {"backspace past the sixth removes it", 145'500'000, true, 4, {t("2"), t("5"), k(Key::backspace)}, "145",
         "50002", true, 5},
        {"forward delete on the only digit", 7'100'000, false, 0, {del()}, "7", "1000", false, 0},
        {"forward delete in megahertz", 145'500'000, false, 1, {del()}, "15", "5000", false, 1},
        {"forward delete in the first four writes a zero", 145'512'300, true, 1, {del()}, "145", "5023", true, 1},
        {"forward delete past the fourth removes", 145'500'000, true, 4, {t("2"), t("5"), k(Key::left), del()}, "145",
         "50002", true, 5},
        {"forward delete at the end", 145'500'000, true, 4, {del()}, "145", "5000", true, 4},
        {"a non-ASCII numeral is kept", 145'500'000, false, 0, {t("\u0663")}, "\u066345", "5000", false, 1},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        const FrequencyDigits d = runEdit(c);
        EXPECT_EQ(d.mhzText(), c.mhz);
        EXPECT_EQ(d.khzText(), c.khz);
        EXPECT_EQ(d.inKhz, c.endInKhz);
        // The caret counts characters, not bytes: U+0663 takes two bytes in UTF-8, yet the caret
        // behind it must be 1.
        EXPECT_EQ(d.caret, c.endCaret);
    }
}

TEST(app_tuning_digits, OnlyPointsCommasAndNumeralsAreTaken) {
    const struct {
        const char* text;
        bool taken;
    } cases[] = {{"5", true}, {".", true}, {",", true}, {"\u00bd", true}, {"a", false}, {"", false}, {" ", false},
                 {"-", false}};
    // The one-half sign is taken too, so type accepts more numerals than 0 to 9.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FrequencyDigits d;
        d.load(145'500'000);
        EXPECT_EQ(d.type(c.text), c.taken);
    }
}

TEST(app_tuning_digits, CommitVerdictsAndTheirLines) {
    ASSERT_TRUE(testing::kLocaleSet);
    // Typing 146 over 145.5000 tunes 146.5000, as the fraction stays. 145'500'025 Hz also shows as
    // 145.5000, so an untouched commit must keep it rather than retune and lose 25 Hz. With
    // nothing loaded the megahertz are empty and refused, until 146 joins the four zeros.
    const struct {
        const char* what;
        std::optional<uint64_t> loaded;
        std::vector<Stroke> strokes;
        Kind kind;
        uint64_t hz;
        const char* category;
        const char* line;
    } cases[] = {
        {"146 and Return", 145'500'000, {t("1"), t("4"), t("6")}, Kind::tune, 146'500'000, "tune",
         "typed 146.5000 -> 146500000 Hz"},
        {"7, point, 1", 145'500'000, {t("7"), t("."), t("1")}, Kind::tune, 7'100'000, "tune",
         "typed 7.1000 -> 7100000 Hz"},
        {"unchanged", 145'500'000, {}, Kind::keep, 0, "tune", "kept 145500000 Hz, 145.5000 unchanged"},
        {"tens of hertz stay out of the field", 145'500'025, {}, Kind::keep, 0, "tune",
         "kept 145500025 Hz, 145.5000 unchanged"},
        {"nothing loaded", std::nullopt, {}, Kind::refused, 0, "field", "refused .0000"},
        {"nothing loaded, typed", std::nullopt, {t("1"), t("4"), t("6")}, Kind::tune, 146'000'000, "tune",
         "typed 146.0000 -> 146000000 Hz"},
        {"above the tunable range", 145'500'000, {t("9"), t("9"), t("9"), t("9")}, Kind::refused, 0, "field",
         "refused 9999.5000"},
        {"a non-ASCII numeral", 145'500'000, {t("\u0663")}, Kind::refused, 0, "field", "refused \u066345.5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrequencyDigits d;
        // No caret is set here, so the rows rely on load leaving it before the first megahertz
        // digit.
        d.load(c.loaded);
        for (const Stroke& s : c.strokes) {
            // Only the text is used, so a key or forward delete in this table would be typed as an
            // empty text.
            d.type(s.text);
        }
        const auto out = d.commit();
        EXPECT_EQ(out.verdict.kind, c.kind);
        EXPECT_EQ(out.verdict.hz, c.hz);
        EXPECT_EQ(out.category, c.category);
        EXPECT_EQ(out.line, c.line);
    }
}

TEST(app_tuning_digits, FineStepsFollowTheBand) {
    Band narrow;
    narrow.stepHz = 12'500;
    Band tiny;
    tiny.stepHz = 500;
    const struct {
        const char* what;
        uint64_t hz;
        int direction;
        const Band* band;
        uint64_t target;
    } cases[] = {
        {"12.5 kHz band up", 145'500'000, +1, &narrow, 145'501'250},
        {"12.5 kHz band down", 145'500'000, -1, &narrow, 145'498'750},
        {"500 Hz band", 7'000'000, +1, &tiny, 7'000'100},
        {"no band", 145'500'000, +1, nullptr, 145'501'000},
        {"500 Hz down to 0", 500, -1, nullptr, 0},
        {"exactly one step down", 1000, -1, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A step of 12'500 gives a tenth, 1'250, but 500 gives 100 and not 50; without a band it
        // is 1'000. Going down from 500 must stop at 0, where plain unsigned subtraction would
        // wrap to a huge value.
        EXPECT_EQ(FrequencyDigits::fineTarget(c.hz, c.direction, c.band), c.target);
    }
}

} // namespace
} // namespace tuning_digits
} // namespace corvane::app
