/*
 * Checks what the session's setters set off: what is written to the preferences, what is logged,
 * and which dependent fields change with the one that was set. The harness keeps the writes, log
 * lines and feed streams, and the tests mostly compare them as whole lists, so an extra, missing
 * or reordered effect fails as surely as a wrong text. Where a reaction depends on the radio, a
 * test first stores a tuned channel with tune(), since the audio levels and the picker's highlight
 * are worked out from it when the setter runs.
 */
#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "SessionHarness.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;
using FakeKind = testing::FakeFeedStreams::Kind;

// Each test gets a fixture of its own, so log lines and preference writes never carry over from
// another test.
struct ReactionsTest : ::testing::Test {
    SessionHarness h;

    // Keeps the log's order and its repeats, so a test can count how often the same text was
    // shown.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const std::string& line : h.log->lines()) {
            if (line.starts_with("shown: ")) {
                out.push_back(line);
            }
        }
        return out;
    }
    // Holds a channel at hz on a capture centred there.
    void tune(OpenSession& s, uint64_t hz) {
        v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_center_hz(hz);
        cap.set_sample_rate(2'400'000);
        // No offset is set on the channel, so it sits on the capture's centre and hz itself is the
        // tuned frequency.
        v1::Channel ch;
        ch.set_channel_id("chan_1");
        ch.set_capture_id("cap_1");
        MirrorState m;
        m.captures.push_back(cap);
        m.channels.push_back(ch);
        // The mirror lists the objects, while the two held ids below say which of them belong to
        // this window. Both sides must name chan_1 and cap_1 for the session to count as tuned.
        s.store(Field::state, s.f_.state, m);
        HeldObject<v1::Channel> held;
        held.adopted("chan_1", h.now());
        s.store(Field::heldChannel, s.f_.heldChannel, held);
        HeldObject<v1::Capture> heldCap;
        heldCap.adopted("cap_1", h.now());
        s.store(Field::heldCapture, s.f_.heldCapture, heldCap);
    }
};

TEST_F(ReactionsTest, PlaceWritesAlwaysAndFollowsOnAChange) {
    OpenSession& s = h.open();
    s.f_.daemon = testing::unreachedConnection();
    tune(s, 446'006'250);
    const AudioLevelsFeed& levels = *s.fields().audioLevels;
    // The session is already on the radio, so this call is written to the preferences but neither
    // logged nor followed. That is why no stream is held yet although a channel is.
    s.setPlace(WindowPlace::radio);
    EXPECT_EQ(h.preferences->writes, std::vector<std::string>{"place=radio"});
    EXPECT_TRUE(h.log->lines().empty());
    EXPECT_FALSE(levels.streamHeld());

    // Away from the radio the levels stay off, yet the capture's rate is taken.
    s.setPlace(WindowPlace::library);
    EXPECT_FALSE(levels.streamHeld());
    EXPECT_EQ(levels.captureRate, 2'400'000u);

    s.setPlace(WindowPlace::radio);
    EXPECT_TRUE(levels.streamHeld());
    EXPECT_EQ(levels.channel, "chan_1");
    // The feed reports its stream as held at once, but the fake may see it only after queued work
    // has run. Waiting for the count also makes sure that last() has a stream to return.
    ASSERT_TRUE(h.queue->runUntil([&] { return h.feedStreams->count(FakeKind::channelFft) == 1; }));
    EXPECT_EQ(h.feedStreams->last(FakeKind::channelFft).source, "chan_1");
    EXPECT_EQ(h.log->lines(), (std::vector<std::string>{"session: place: library", "session: place: radio"}));
    EXPECT_EQ(h.preferences->writes,
              (std::vector<std::string>{"place=radio", "place=library", "place=radio"}));

    // With the inspector closed the levels stay off on the radio too.
    s.setInspectorShown(false);
    EXPECT_FALSE(levels.streamHeld());
    EXPECT_FALSE(levels.channel);
    s.setAssistantShown(true);
    EXPECT_EQ(h.preferences->values.at("inspectorShown"), "false");
    EXPECT_EQ(h.preferences->values.at("assistantShown"), "true");
    // Still the one stream from the return to the radio: closing the inspector and showing the
    // assistant opened no other.
    EXPECT_EQ(h.feedStreams->count(FakeKind::channelFft), 1u);
}

TEST_F(ReactionsTest, BookmarkSortToggles) {
    AppSession& s = h.start();
    // The sort starts out by frequency, so the first toggle gives name and the second leads back.
    s.toggleBookmarkSort();
    EXPECT_EQ(s.fields().bookmarkSort, BookmarkSort::name);
    s.toggleBookmarkSort();
    EXPECT_EQ(s.fields().bookmarkSort, BookmarkSort::frequency);
    EXPECT_EQ(h.log->lines(), (std::vector<std::string>{"sidebar: bookmarks sorted by name",
                                                        "sidebar: bookmarks sorted by frequency"}));
    EXPECT_EQ(h.preferences->writes,
              (std::vector<std::string>{"bookmarkSort=name", "bookmarkSort=frequency"}));
}

TEST_F(ReactionsTest, WhatTheUserIsShownIsLoggedOncePerChange) {
    AppSession& s = h.start();
    // Four calls give two lines. The repeat is dropped, and clearing logs nothing but makes the
    // same text count as new when it comes back.
    s.setNotice("Recording stopped");
    s.setNotice("Recording stopped");
    s.setNotice(std::nullopt);
    s.setNotice("Recording stopped");
    s.setSettingsNotice("Anthropic key added");
    s.setSettingsNotice(std::nullopt);
    // Errors are compared with their target, though the line prints only code and message. The
    // empty message leaves the space after X in the expected lines.
    s.setLastError(CorvaneError("X", ""));
    s.setLastError(CorvaneError("X", ""));
    s.setLastError(CorvaneError("X", "", "chan_1"));
    s.setLastError(CorvaneError("OFFSET_OUT_OF_CAPTURE", "offset outside the capture"));
    s.setAssistantNotice(AssistantNotice{"Add a key", false});
    s.setAssistantNotice(AssistantNotice{"Add a key", false});
    // Only the flag differs here, which is enough for a second line with the same words.
    s.setAssistantNotice(AssistantNotice{"Add a key", true});
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "shown: notice: Recording stopped",
                           "shown: notice: Recording stopped",
                           "shown: settings: Anthropic key added",
                           "shown: error: X ",
                           "shown: error: X ", // another target is another error
                           "shown: error: OFFSET_OUT_OF_CAPTURE offset outside the capture",
                           "shown: assistant: Add a key",
                           "shown: assistant: Add a key",
                       }));
}

// The first band of the built-in plan whose own plan has a second channel that the plan lookup
// names at that channel's frequency.
std::optional<std::pair<Band, size_t>> bandWithLookedUpChannel() {
    const std::vector<Band>& plan = Bands::builtIn();
    for (const Band& b : plan) {
        const auto& rows = b.plan(plan);
        // Starts at 1 because row 0 is also where an untuned picker opens, so it could not show
        // that the tuned channel was found.
        for (size_t i = 1; i < rows.size(); ++i) {
            const auto hit = Plans::channel(rows[i].hz, plan);
            // The picker has only the frequency to go by, so the lookup must lead back to this
            // very row and not merely to some channel.
            if (hit && *hit->channel == rows[i]) {
                return std::pair(b, i);
            }
        }
    }
    return std::nullopt;
}

TEST_F(ReactionsTest, PickerOpensOnTheTunedChannelAndQueriesResetTheHighlight) {
    const auto found = bandWithLookedUpChannel();
    ASSERT_TRUE(found) << "the staged band plan has no plan channels";
    const auto& [band, row] = *found;
    OpenSession& s = h.open();
    // Tuning has to come before the picker opens, since the highlight is chosen at that moment.
    tune(s, band.plan(Bands::builtIn())[row].hz);

    s.setPickerBand(band);
    EXPECT_EQ(s.fields().pickerHighlight, static_cast<int>(row));
    s.setPickerQuery("1");
    EXPECT_EQ(s.fields().pickerHighlight, 0);
    s.setPickerHighlight(2);
    // The same band again keeps what was typed and where the highlight is.
    s.setPickerBand(band);
    EXPECT_EQ(s.fields().pickerQuery, "1");
    EXPECT_EQ(s.fields().pickerHighlight, 2);
    // Closing clears the query and the highlight.
    s.setPickerBand(std::nullopt);
    EXPECT_EQ(s.fields().pickerQuery, "");
    EXPECT_EQ(s.fields().pickerHighlight, 0);
    // Untuned, a band opens on its first row.
    SessionHarness other;
    AppSession& fresh = other.start();
    fresh.setPickerBand(band);
    EXPECT_EQ(fresh.fields().pickerHighlight, 0);
}

} // namespace
} // namespace corvane::app
