/*
 * Checks how a frequency in hertz is split into an editable megahertz field and read back, and how
 * a stored gain text becomes a gain write. Both are tables of inputs run through static functions,
 * so the cases share no state. What is typed either keeps the loaded frequency, tunes to a new one
 * or is refused; a stored gain is fitted to what the element accepts, replaced by a fallback or
 * dropped.
 */
#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

using Commit = FrequencyEntry::Commit;

// The field shows four decimals, cut and not rounded, and the hertz below 100 go into the second
// part: 145512345 gives 145.5123 and 45. The exact words keep at least three decimals and drop
// further trailing zeros, so 7000050 reads 7.00005 MHz.
TEST(FrequencyEntryTest, FieldPartsAndWords) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        uint64_t hz;
        const char* major;
        const char* minor;
        const char* words;
    };
    const std::vector<Case> cases = {
        {145500025, "145.5000", "25", "145.500025 MHz"},
        {145500000, "145.5000", "", "145.500 MHz"},
        {7000050, "7.0000", "50", "7.00005 MHz"},
        {500000, "0.5000", "", "0.500 MHz"},
        {145512500, "145.5125", "", "145.5125 MHz"},
        {145512345, "145.5123", "45", "145.512345 MHz"},
        {7000000, "7.0000", "", "7.000 MHz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FrequencyEntry::fieldParts(c.hz), (FrequencyEntry::Parts{c.major, c.minor})) << c.hz;
        EXPECT_EQ(FrequencyEntry::fieldText(c.hz), c.major);
        EXPECT_EQ(FrequencyEntry::exactWords(c.hz), c.words);
    }
}

TEST(FrequencyEntryTest, Commits) {
    struct Case {
        const char* whole;
        const char* fraction;
        std::optional<uint64_t> loaded;
        Commit commit;
    };
    const std::vector<Case> cases = {
        {"145", "5000", 145500025, Commit::keep()}, // left as loaded: the hidden 25 Hz stay
        {"145", "50000", 145500025, Commit::tune(145500000)},
        {"145", "500025", 145500025, Commit::keep()},
        {"", "5", std::nullopt, Commit::tune(500000)},
        {"0", "4999", std::nullopt, Commit::refused()},
        {"6000", "", std::nullopt, Commit::tune(6000000000)},
        {"6000", "000001", std::nullopt, Commit::refused()},
        {"145", "5000001", std::nullopt, Commit::refused()},
        {"-145", "5", std::nullopt, Commit::refused()},
        {"145", "5,0", std::nullopt, Commit::refused()},
        {"14 5", "5", std::nullopt, Commit::refused()},
        {"", "", std::nullopt, Commit::refused()},
        {"99999999999999999999", "", std::nullopt, Commit::refused()},
        {"18446744073709", "", std::nullopt, Commit::refused()}, // MHz times a million overflows
        {"446", "00625", std::nullopt, Commit::tune(446006250)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FrequencyEntry::commit(c.whole, c.fraction, c.loaded), c.commit)
            << c.whole << "." << c.fraction;
    }
    // hz() applies no tuning range, only the limit of 64 bits: these parts make exactly the
    // largest uint64_t, and one hertz more gives no value.
    EXPECT_EQ(FrequencyEntry::hz("18446744073709", "551615"), 18446744073709551615u);
    EXPECT_EQ(FrequencyEntry::hz("18446744073709", "551616"), std::nullopt);
}

// An empty valid list leaves the element described by its range and step alone; the listed
// elements below pass a step of 0.
v1::GainElement entryElement(double min, double max, double step, bool autoGain,
                             std::vector<double> valid = {}) {
    v1::GainElement e;
    e.set_name("LNA");
    e.set_min_db(min);
    e.set_max_db(max);
    e.set_step_db(step);
    e.set_supports_auto(autoGain);
    for (double v : valid) {
        e.add_valid_db(v);
    }
    return e;
}

// A number is clamped to the range and rounded to a step, or to the nearest listed value: 28.5 is
// 0.5 from 28.0 and 1.2 from 29.7. Text that is no finite number gives way to the fallback, as
// does auto on an element without automatic gain. The inverted element still works as 0 to 40, so
// 99 becomes 40.
TEST(FrequencyEntryTest, RememberedGains) {
    EXPECT_EQ(GainPreferences::storageKey("dev_01", "LNA"), "gain.dev_01.LNA");
    const auto stepped = entryElement(0, 62, 2, false);
    const auto rtl = entryElement(0, 49.6, 0, true, {0.0, 1.0, 2.0, 27.9, 28.0, 29.7, 49.6});
    const auto listedManual = entryElement(0, 49.6, 0, false, {0.0, 1.0, 2.0, 27.9, 28.0, 29.7, 49.6});
    const auto inverted = entryElement(40, 0, 10, false);
    const auto odd = entryElement(0, 49.6, 2, false);
    struct Case {
        const v1::GainElement* element;
        std::optional<std::string> stored;
        std::optional<double> fallback;
        std::optional<double> db; // none: no write
        bool automatic = false;
    };
    const std::vector<Case> cases = {
        {&stepped, "100", std::nullopt, 62},
        {&stepped, "13", std::nullopt, 14}, // 6.5 steps round to 7
        {&stepped, "-5", std::nullopt, 0},
        {&stepped, "28.5", std::nullopt, 28},
        {&stepped, "28,5", 20.0, 20}, // not a C-locale number
        {&stepped, " 28", std::nullopt, std::nullopt},
        {&stepped, "nan", 10.0, 10}, // never a write of NaN dB
        {&stepped, "inf", std::nullopt, std::nullopt},
        {&stepped, "-inf", 4.0, 4},
        {&stepped, "auto", std::nullopt, std::nullopt},
        {&stepped, std::nullopt, std::nullopt, std::nullopt},
        {&stepped, std::nullopt, 28.0, 28},
        {&rtl, "auto", std::nullopt, std::nullopt, true},
        {&rtl, std::nullopt, 28.0, 28.0},
        {&rtl, "28.5", std::nullopt, 28.0},
        {&rtl, "1.5", std::nullopt, 1.0}, // a tie keeps the earlier listed value
        {&listedManual, "auto", 28.0, 28.0},
        {&listedManual, "auto", std::nullopt, std::nullopt},
        {&inverted, "33", std::nullopt, 30},
        {&inverted, "99", std::nullopt, 40},
        {&odd, "49", std::nullopt, 49.6}, // 24.5 steps give 50, clamped again
    };
    for (const auto& c : cases) {
        const auto w = GainPreferences::write(*c.element, c.stored, c.fallback);
        const std::string label = c.stored.value_or("(none)");
        if (!c.db && !c.automatic) {
            EXPECT_FALSE(w) << label;
            continue;
        }
        // Asserted, not expected, because w is dereferenced right after.
        ASSERT_TRUE(w) << label;
        EXPECT_EQ(w->element(), "LNA");
        if (c.automatic) {
            EXPECT_TRUE(w->has_auto_() && w->auto_()) << label;
        } else {
            // An unset protobuf number reads as 0, which is also an expected gain here, so the
            // field's presence is checked before its value.
            ASSERT_TRUE(w->has_db()) << label;
            EXPECT_DOUBLE_EQ(w->db(), *c.db) << label;
        }
    }
}

} // namespace
} // namespace corvane::app
