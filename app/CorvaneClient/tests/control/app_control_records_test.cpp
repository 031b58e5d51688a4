/*
 * Checks that the control records survive being written as JSON text and read back, and that a bad
 * document is refused with the name of the key at fault. Most round trips go through again, which
 * encodes a record, parses the text and rebuilds the record with its fromJSON. readError turns a
 * refusal into its message so that tables of broken documents can be searched for the key, while
 * fullState supplies a record whose nested members are filled in. Comparing whole records with ==
 * is what reveals a member lost on either side.
 */
#include "CorvaneClient/Control/AppControl.hpp"
#include "CorvaneClient/Control/ControlRecords.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::app {
namespace {

using json = nlohmann::json;

// Goes through real text rather than a JSON value in memory, so number formatting and escaping are
// part of what is tested.
template <class Record> Record again(const Record& r) {
    return Record::fromJSON(json::parse(AppControl::encoded(r)));
}

// Returns the message of a ControlError, or the plain word "read" when nothing was thrown. Callers
// look for a key in quotes, which that word can't match, so an unexpected success fails the test
// too. Any other exception type passes through to the test framework.
std::string readError(const std::function<void()>& read) {
    try {
        read();
    } catch (const ControlError& e) {
        return e.what();
    }
    return "read";
}

// Fills the nested records as well as the plain members, so a round trip covers window, alert,
// view, capture, assistant and transport together. A member added to the state should get a value
// here, or losing it in the JSON would go unnoticed.
ControlViewState fullState() {
    ControlViewState s;
    s.place = "radio";
    // Above 4,294,967,295, so it would be cut short if any step held the frequency in 32 bits.
    s.tunedHz = 5'000'000'000ULL;
    s.mode = "NFM";
    s.bandwidthHz = 12500;
    s.channelID = "chan_01";
    s.captureID = "cap_01";
    s.band = "2m";
    s.bookmark = "Tower";
    s.openRows = {"2m", "marine"};
    s.filterQuery = "2m";
    s.inspectorShown = true;
    s.assistantShown = false;
    s.focused = "sidebar.filter";
    s.notices = {"The radio is busy"};
    s.popover = "";
    s.selectedRecordingChannel = "146.520 MHz";
    s.selectedPart = "part 2";
    s.heard = "Tower, 2 s ago";
    s.hits = {"sidebar.hit.tower"};
    s.muted = true;
    s.volume = 0.75;
    s.sink = "System";
    s.window = ControlWindowSize{1360, 820, 900, 560};
    s.filterCaret = 2;
    s.settingsOpen = false;
    // The alert has no message, which makes an unset optional inside a nested record part of the
    // round trip.
    s.alert = ControlAlert{"Retune?", std::nullopt, {"Cancel", "Move"}};
    s.view = ControlView(144'000'000, 146'000'000, 144'500'000, 145'500'000, "145.000 MHz \u2192");
    s.capture = ControlSpan{143'000'000, 147'000'000};
    s.assistant = ControlAssistant{{{"user", "tune 2m", false}, {"assistant", "Tuned.", true}},
                                   "idle",
                                   false,
                                   "",
                                   true,
                                   false,
                                   {{"assistant.new", "New", true}},
                                   std::nullopt,
                                   "a note"};
    s.tooltip = "Mute";
    s.transport = ControlTransport{"146.520", "Squelch", false, "open"};
    s.entries = {"a", "b"};
    s.tunedRows = 1;
    s.tunedRow = "146.520 MHz";
    s.onAirEntry = "b";
    s.logNames = "Tower, Base";
    s.sort = "frequency";
    s.bookmarkRows = {"Tower"};
    return s;
}

TEST(ControlViewStateTest, WritesEveryKeyAndReadsBackEqual) {
    const ControlViewState empty;
    const json written = json::parse(AppControl::encoded(empty));
    // Unset members are written as null instead of being left out, so an empty state and a full
    // one have the same 38 keys.
    EXPECT_EQ(written.size(), 38u);
    for (const char* key : {"tuned_hz", "mode", "bandwidth_hz", "channel_id", "capture_id", "window", "alert",
                            "view", "capture", "assistant", "transport", "volume", "filter_caret"}) {
        ASSERT_TRUE(written.contains(key)) << key;
        EXPECT_TRUE(written[key].is_null()) << key;
    }
    int nulls = 0;
    for (const auto& [key, value] : written.items()) {
        nulls += value.is_null() ? 1 : 0;
    }
    // Thirteen of the nulls are named above; the other nine are covered by this count alone. A new
    // optional member changes both this number and the 38.
    EXPECT_EQ(nulls, 22);
    EXPECT_EQ(again(empty), empty);
    const ControlViewState full = fullState();
    EXPECT_EQ(json::parse(AppControl::encoded(full)).size(), 38u);
    EXPECT_EQ(again(full), full);
    EXPECT_EQ(json::parse(AppControl::encoded(full))["tuned_hz"], 5'000'000'000ULL);
    // Through the answer's generic value too.
    EXPECT_EQ(ControlAnswer::resultOf(full).member("place")->get<std::string>(), "radio");
}

TEST(ControlViewStateTest, ReadFailuresNameTheirKey) {
    json base = json::parse(AppControl::encoded(ControlViewState{}));
    // Null can't stand for "remove the key", since a null place is a case of its own; hence the
    // discarded value. The bandwidth row is 2 to the power of 32, one past what 32 bits hold. In
    // nested records the inner key is the one named: an assistant whose only turn lacks "stopped"
    // fails there, before its own missing keys are noticed.
    const struct {
        const char* key;
        json value; // a discarded value removes the key
        const char* named;
    } cases[] = {
        {"place", json(json::value_t::discarded), "\"place\""},
        {"place", nullptr, "\"place\""},
        {"tuned_hz", -1, "\"tuned_hz\""},
        {"tuned_hz", 1.5, "\"tuned_hz\""},
        {"bandwidth_hz", 4'294'967'296ULL, "\"bandwidth_hz\""},
        {"muted", "no", "\"muted\""},
        {"hits", json::array({1}), "\"hits\""},
        {"view", {{"lo_hz", 1}, {"hi_hz", 2}}, "\"span_hz\""},
        {"assistant",
         {{"turns", json::array()},
          {"thinking", false},
          {"input", ""},
          {"buttons", json::array()},
          {"stop_shown", false}},
         "\"input_focused\""},
        {"assistant", {{"turns", json::array({{{"role", "user"}, {"text", "x"}}})}}, "\"stopped\""},
        {"capture", {{"lo_hz", -1}, {"hi_hz", 2}}, "\"lo_hz\""},
        {"window", {{"width", 1}, {"height", 1}, {"min_width", 1}}, "\"min_height\""},
        {"alert", {{"title", "t"}}, "\"buttons\""},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row, so one row's damage doesn't reach the next.
        json doc = base;
        if (c.value.is_discarded()) {
            doc.erase(c.key);
        } else {
            doc[c.key] = c.value;
        }
        const std::string error = readError([&] { ControlViewState::fromJSON(doc); });
        EXPECT_NE(error.find(c.named), std::string::npos) << c.key << ": " << error;
    }
    // The first failing key in the reading order is the one named: mode before tuned_hz.
    json two = base;
    two["tuned_hz"] = "x";
    two["mode"] = 5;
    EXPECT_NE(readError([&] { ControlViewState::fromJSON(two); }).find("\"mode\""), std::string::npos);
    json extra = base;
    // Unknown keys are ignored, and a missing volume reads as unset, the same as null. A missing
    // place, by contrast, is refused in the table above.
    extra["later"] = {1, 2};
    extra.erase("volume");
    EXPECT_EQ(ControlViewState::fromJSON(extra), ControlViewState{});
}

TEST(ControlMemberRecordsTest, Forms) {
    EXPECT_EQ(ControlView(144'000'000, 146'000'000).spanHz, 2'000'000u);
    // The frequencies are unsigned, so a plain subtraction of reversed ends would wrap to a huge
    // number; the span is 0 instead.
    EXPECT_EQ(ControlView(146'000'000, 144'000'000).spanHz, 0u);
    EXPECT_EQ(ControlView(5, 5).spanHz, 0u);
    // The span is worked out once, on construction: 3000 - 1000 = 2000. Changing an end later
    // doesn't update it.
    ControlView v(1000, 3000);
    v.hiHz = 9000;
    EXPECT_EQ(v.spanHz, 2000u);
    EXPECT_EQ(AppControl::encoded(ControlView(1, 3)),
              R"({"edge":null,"hi_hz":3,"lo_hz":1,"span_hz":2,"thumb_hi_hz":null,"thumb_lo_hz":null})");
    // A given span is kept, not recomputed.
    EXPECT_EQ(ControlView::fromJSON(json::parse(R"({"lo_hz":1,"hi_hz":3,"span_hz":7})")).spanHz, 7u);

    // The short-caption flag has three states. Unset is written as null and false as false, and
    // the two must still differ after reading back.
    const ControlTransport absent{std::nullopt, std::nullopt, std::nullopt, ""};
    const ControlTransport shortFalse{std::nullopt, std::nullopt, false, ""};
    EXPECT_NE(AppControl::encoded(absent).find("\"squelch_caption_short\":null"), std::string::npos);
    EXPECT_NE(AppControl::encoded(shortFalse).find("\"squelch_caption_short\":false"), std::string::npos);
    EXPECT_EQ(again(absent), absent);
    EXPECT_EQ(again(shortFalse), shortFalse);
    EXPECT_NE(again(absent), again(shortFalse));

    // Empty lists are written as [], while unset texts such as the note become null.
    const ControlAssistant bare{};
    EXPECT_EQ(
        AppControl::encoded(bare),
        R"({"buttons":[],"input":"","input_focused":false,"note":null,"question":null,"state":null,"stop_shown":false,"thinking":false,"turns":[]})");
    EXPECT_EQ(again(bare), bare);
    EXPECT_EQ(again(*fullState().assistant), *fullState().assistant);
    EXPECT_EQ(again(ControlSpan{1, 2}), (ControlSpan{1, 2}));

    const ControlAlert alert{"Quit?", std::nullopt, {}};
    EXPECT_EQ(AppControl::encoded(alert), R"({"buttons":[],"message":null,"title":"Quit?"})");
    EXPECT_EQ(again(alert), alert);
}

TEST(ControlSnapshotTest, Forms) {
    ControlSnapshot shot{2, 1360, 820, {}};
    // Sizes and scale are floating-point, so 820 appears as 820.0, and a snapshot without regions
    // still writes an empty object.
    EXPECT_EQ(AppControl::encoded(shot), R"({"height_pt":820.0,"regions":{},"scale":2.0,"width_pt":1360.0})");
    shot.regions[ShotRegion::sidebar] = {0, 40, 280, 700};
    shot.regions[ShotRegion::heard] = {300, 600, 400, 30};
    const json written = json::parse(AppControl::encoded(shot));
    // Only the regions put into the map are written; the others don't appear as nulls.
    EXPECT_EQ(written["regions"].size(), 2u);
    EXPECT_TRUE(written["regions"].contains("sidebar") && written["regions"].contains("heard"));
    // A single number that isn't finite makes the whole record fail to encode, whether it sits in
    // a plain member or, as with the volume below, in an optional one.
    shot.widthPt = NAN;
    EXPECT_THROW(AppControl::encoded(shot), ControlError);
    ControlViewState s;
    s.volume = INFINITY;
    EXPECT_THROW(AppControl::encoded(s), ControlError);
}

} // namespace
} // namespace corvane::app
