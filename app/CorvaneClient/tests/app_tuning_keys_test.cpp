/*
 * Checks which keys a guard leaves to the frequency field, turns into picker moves or passes on,
 * and then the words and row identifiers of the channel picker. The guard's answer depends only on
 * the key, the modifiers and whether picker keys are on, so a table can cover it without any
 * set-up. The picker part builds channels in memory and compares finished texts.
 */
#include "CorvaneClient/Readings/KeyGuard.hpp"

#include <gtest/gtest.h>

namespace corvane::app {
namespace tuning_keys {
namespace {

using Key = KeyGuard::Key;
using Out = KeyGuard::Outcome;
using Mods = KeyGuard::Modifiers;

TEST(app_tuning_keys, TheGuardsTableWithEveryModifier) {
    const struct {
        Key key;
        // Without, with Shift, with Control, with Alt, with Meta; picker keys off, then on.
        Out off[5];
        // Differs from the off row only for a plain Up or Down; with any modifier these pass, even
        // while picker keys are on.
        Out on[5];
    } cases[] = {
        {Key::down, {Out::pass, Out::pass, Out::pass, Out::pass, Out::pass},
         {Out::pickerDown, Out::pass, Out::pass, Out::pass, Out::pass}},
        {Key::up, {Out::pass, Out::pass, Out::pass, Out::pass, Out::pass},
         {Out::pickerUp, Out::pass, Out::pass, Out::pass, Out::pass}},
        {Key::space, {Out::field, Out::field, Out::pass, Out::pass, Out::pass},
         {Out::field, Out::field, Out::pass, Out::pass, Out::pass}},
        {Key::left, {Out::field, Out::field, Out::pass, Out::pass, Out::pass},
         {Out::field, Out::field, Out::pass, Out::pass, Out::pass}},
        {Key::right, {Out::field, Out::field, Out::pass, Out::pass, Out::pass},
         {Out::field, Out::field, Out::pass, Out::pass, Out::pass}},
        {Key::other, {Out::pass, Out::pass, Out::pass, Out::pass, Out::pass},
         {Out::pass, Out::pass, Out::pass, Out::pass, Out::pass}},
    };
    // The flags stand in the order of the table's columns: Shift, Control, Alt, Meta. Changing
    // either order alone would test the wrong modifier.
    const Mods mods[5] = {{}, {true, false, false, false}, {false, true, false, false}, {false, false, true, false},
                          {false, false, false, true}};
    for (const auto& c : cases) {
        for (int m = 0; m < 5; ++m) {
            SCOPED_TRACE(::testing::Message() << "key " << static_cast<int>(c.key) << " modifier " << m);
            EXPECT_EQ(KeyGuard::decide(c.key, mods[m], false), c.off[m]);
            EXPECT_EQ(KeyGuard::decide(c.key, mods[m], true), c.on[m]);
        }
    }
    // Shift with another modifier still passes.
    EXPECT_EQ(KeyGuard::decide(Key::left, {true, true, false, false}, false), Out::pass);
}

} // namespace
} // namespace tuning_keys
} // namespace corvane::app

#include "CorvaneClient/Readings/PickerWords.hpp"
#include "EnvironmentLocale.hpp"

namespace corvane::app {
namespace tuning_picker {
namespace {

TEST(app_tuning_picker, RowTextsAndNumberedIdentifiers) {
    ASSERT_TRUE(testing::kLocaleSet);
    auto channel = [](std::string name, std::vector<std::string> aliases, uint64_t hz, std::string note = {}) {
        PlanChannel c;
        c.name = std::move(name);
        c.aliases = std::move(aliases);
        c.hz = hz;
        c.note = std::move(note);
        return c;
    };
    // The last two names both reduce to rptr-1, so the later row must get the suffix 2. The 50 Hz
    // in the second frequency lie below the four decimals shown and must not appear.
    const std::vector<PlanChannel> rows = {channel("WX3", {"wx3"}, 162'475'000, "NOAA weather radio"),
                                           channel("Rptr 1", {}, 146'520'050), channel("rptr-1", {}, 146'540'000)};
    EXPECT_EQ(PickerWords::rowIDs(rows),
              (std::vector<std::string>{"planpicker.row.wx3", "planpicker.row.rptr-1", "planpicker.row.rptr-1-2"}));
    EXPECT_EQ(PickerWords::frequency(rows[1]), "146.5200");
    EXPECT_EQ(PickerWords::tooltip(rows[0]), "162.475 MHz · NOAA weather radio");
    // Without a note the separating dot goes too.
    EXPECT_EQ(PickerWords::tooltip(rows[2]), "146.540 MHz");
    Band b;
    b.name = "NOAA weather";
    EXPECT_EQ(PickerWords::placeholder(b), "Filter NOAA weather channels");
    // The query is quoted as typed, with its blanks.
    EXPECT_EQ(PickerWords::noMatch(" x "), "No channel matches “ x ”.");
}

} // namespace
} // namespace tuning_picker
} // namespace corvane::app
