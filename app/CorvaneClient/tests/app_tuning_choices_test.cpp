/*
 * Checks what the tuning menus offer and show. TransportChoices supplies the modes, the widths for
 * a mode and the values used without a channel, while DemodMode and Frequency turn them into
 * words. PendingPick bridges the time between a user's pick and the session's answer: it is told
 * what the session reads through observe(), takes the choice through pick(), and shown() decides
 * which of the two to display.
 */
#include "CorvaneClient/Readings/TransportChoices.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/Frequency.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::app {
namespace tuning_choices {
namespace {

// Widths are compared as the words a user would read, so the formatting is checked along with the
// choice.
std::vector<std::string> widthWords(const std::vector<uint32_t>& widths) {
    std::vector<std::string> out;
    for (const uint32_t w : widths) {
        out.push_back(Frequency::width(w));
    }
    return out;
}

v1::Channel choiceChannel(v1::DemodMode mode, uint32_t width, const std::string& id = "chan_1") {
    v1::Channel c;
    c.set_channel_id(id);
    c.set_mode(mode);
    c.set_bandwidth_hz(width);
    return c;
}

TEST(app_tuning_choices, ModeItemsAndTheirWords) {
    ASSERT_TRUE(testing::kLocaleSet);
    std::vector<std::string> items;
    for (const auto m : TransportChoices::modes()) {
        items.push_back(DemodMode::word(m));
    }
    EXPECT_EQ(items, (std::vector<std::string>{"AM", "NFM", "WFM", "USB", "LSB", "CW"}));
    // Raw IQ has a word of its own although the menu doesn't offer it. Numbers that match no mode
    // read as unspecified.
    EXPECT_EQ(DemodMode::word(v1::RAW_IQ), "raw IQ");
    EXPECT_EQ(DemodMode::word(0), "unspecified");
    EXPECT_EQ(DemodMode::word(99), "unspecified");
    // Without a channel: NFM at 12.5 kHz.
    EXPECT_EQ(TransportChoices::mode(std::nullopt), v1::NFM);
    EXPECT_EQ(TransportChoices::width(std::nullopt), 12'500u);
    EXPECT_EQ(TransportChoices::mode(choiceChannel(v1::USB, 2800)), v1::USB);
    EXPECT_EQ(TransportChoices::width(choiceChannel(v1::USB, 2800)), 2800u);
}

TEST(app_tuning_choices, WidthItemsHoldTheCurrentWidthInItsPlace) {
    ASSERT_TRUE(testing::kLocaleSet);
    // Each mode has preset widths in rising order, and the current width is slotted in if it isn't
    // one of them: 10 kHz in NFM lands between 6.25 and 12.5 kHz. A preset that is current is not
    // listed twice. Modes without presets offer just the current width, even when it is 0.
    const struct {
        v1::DemodMode mode;
        uint32_t current;
        std::vector<std::string> items;
    } cases[] = {
        {v1::AM, 10'000, {"6 kHz", "8 kHz", "10 kHz"}},
        {v1::NFM, 12'500, {"6.25 kHz", "12.5 kHz", "25 kHz"}},
        {v1::NFM, 10'000, {"6.25 kHz", "10 kHz", "12.5 kHz", "25 kHz"}},
        {v1::WFM, 200'000, {"150 kHz", "200 kHz"}},
        {v1::USB, 2800, {"2.4 kHz", "2.8 kHz", "3 kHz"}},
        {v1::LSB, 2400, {"2.4 kHz", "2.8 kHz", "3 kHz"}},
        {v1::CW, 500, {"250 Hz", "500 Hz"}},
        {v1::RAW_IQ, 48'000, {"48 kHz"}},
        {v1::DEMOD_MODE_UNSPECIFIED, 0, {"0 Hz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.current));
        EXPECT_EQ(widthWords(TransportChoices::widths(c.mode, c.current)), c.items);
    }
}

TEST(app_tuning_choices, APickShowsUntilTheValueOrChannelChangesOrThreeSeconds) {
    using Clock = PendingPick<int>::Clock;
    // Times are handed in by the caller, so the three-second hold can be tested without waiting.
    const Clock::time_point t0 = Clock::time_point(std::chrono::seconds(100));
    const struct {
        const char* what;
        // After the pick: the value and channel the session then reads, and how much later.
        int current;
        const char* channel;
        std::chrono::milliseconds later;
        int shown;
    } cases[] = {
        {"unconfirmed yet", v1::NFM, "chan_1", std::chrono::milliseconds(100), v1::USB},
        {"the session's value changes", v1::AM, "chan_1", std::chrono::milliseconds(100), v1::AM},
        {"confirmed", v1::USB, "chan_1", std::chrono::milliseconds(100), v1::USB},
        {"another channel is held", v1::NFM, "chan_2", std::chrono::milliseconds(100), v1::NFM},
        {"refused and never changed", v1::NFM, "chan_1", std::chrono::seconds(3), v1::NFM},
        {"just before the hold ends", v1::NFM, "chan_1", std::chrono::milliseconds(2999), v1::USB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PendingPick<int> p;
        // The value and channel seen before the pick are the baseline; the second observe() is
        // compared with them to tell whether the session has moved on.
        p.observe(v1::NFM, "chan_1");
        p.pick(v1::USB, t0);
        p.observe(c.current, c.channel);
        // The hold ends at exactly three seconds: at 2999 ms the pick is still shown, at 3000 ms
        // the session's value is back. A changed value or channel ends it at once, as at 100 ms.
        EXPECT_EQ(p.shown(c.current, t0 + c.later), c.shown);
    }
    // A look that finds nothing changed keeps the pick.
    PendingPick<int> p;
    p.observe(v1::NFM, "chan_1");
    p.pick(v1::USB, t0);
    p.observe(v1::NFM, "chan_1");
    p.observe(v1::NFM, "chan_1");
    EXPECT_TRUE(p.pending(t0));
    EXPECT_EQ(p.shown(v1::NFM, t0), v1::USB);
}

} // namespace
} // namespace tuning_choices
} // namespace corvane::app
