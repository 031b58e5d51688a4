/*
 * Checks how the assistant takes back its own changes. noteSet and noteTune push entries onto an
 * UndoStack, noteSet with the radio state read before the change, and undo takes the newest entry
 * and acts through a ToolCaller. A scripted FakeServer answers those calls and records them, so
 * the tests can check both the reply and the exact arguments sent. The last test checks the
 * functions that read old values out of a state.
 */
#include "internal/assistant/Undo.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace corvane::tools::assistant {
namespace {

using J = nlohmann::json;

// The channel lies at 446000000 + 162500 = 446162500 Hz, the frequency the undo tests expect back.
// The field futureField is there to show that an unknown name does not make the state unreadable.
const char* kState =
    R"({"captures":[{"captureId":"cap_1","centerHz":"446000000","gains":[{"element":"LNA","db":20.5},{"element":"MIX","db":4}]}],
 "channels":[{"channelId":"chan_1","captureId":"cap_1","offsetHz":"162500","bandwidthHz":12500,"mode":"NFM","squelchDb":-60}],
 "futureField":1})";

// A tool server stand-in: answers in order and keeps every call.
struct FakeServer {
    std::vector<std::pair<std::string, std::string>> calls;
    std::map<std::string, std::deque<ToolResult>> answers;
    ToolCaller caller() {
        // The lambda keeps a pointer to this server, so the server must outlive the caller made
        // from it.
        return [this](const std::string& name, const std::string& args) {
            calls.emplace_back(name, args);
            // Looking up a tool without answers creates an empty queue, and the call then returns
            // an error instead of failing the test by itself.
            auto& q = answers[name];
            if (q.empty()) {
                return ToolResult{"no answer for " + name, "", true};
            }
            ToolResult r = q.front();
            q.pop_front();
            return r;
        };
    }
};

std::optional<v1::GetStateResponse> state() {
    FakeServer f;
    f.answers["get_state"].push_back({"", kState, false});
    return readState(f.caller());
}

const char* kSquelchEvent = R"({"seq":"9","channel":{"channelId":"chan_1","squelchDb":-45}})";

TEST(Undo, PutsBackASetAndStopsATune) {
    const auto before = state();
    ASSERT_TRUE(before.has_value());
    struct Case {
        std::string param;
        std::string want;
    };
    // Each want is the value in kState and not the one in the event: the filter gives the
    // bandwidth, the frequency is centre plus offset, and the mode is sent in lower case. "Filter"
    // also shows that the case of a parameter's name does not matter.
    const Case cases[] = {
        {"squelch", "-60"}, {"Filter", "12500"}, {"frequency", "446162500"}, {"mode", "nfm"}};
    for (const auto& c : cases) {
        UndoStack u;
        u.noteSet(before, {{"param", c.param}, {"value", "x"}}, {"set", kSquelchEvent, false});
        ASSERT_EQ(u.entries().size(), 1u);
        FakeServer f;
        f.answers["get_state"].push_back({"", kState, false});
        f.answers["set"].push_back({"Squelch back", "{}", false});
        const ToolResult r = u.undo(f.caller());
        EXPECT_FALSE(r.isError) << c.param << ": " << r.text;
        // The first call reads the state to see whether the channel is still there; the second is
        // the set that puts the value back.
        ASSERT_EQ(f.calls.size(), 2u);
        EXPECT_EQ(J::parse(f.calls[1].second)["value"], c.want) << c.param;
        EXPECT_EQ(J::parse(f.calls[1].second)["channel"], "chan_1");
        EXPECT_TRUE(u.entries().empty());
    }

    UndoStack u;
    u.noteTune(
        {"tuned",
         R"({"capture":{"captureId":"cap_1","centerHz":"446000000"},"channel":{"channelId":"chan_a","offsetHz":"162500"},"sink":null})",
         false});
    u.noteTune(
        {"tuned",
         R"({"capture":{"captureId":"cap_1","centerHz":"446000000"},"channel":{"channelId":"chan_b","offsetHz":"100000"}})",
         false});
    FakeServer f;
    for (int i = 0; i < 2; ++i) {
        f.answers["get_state"].push_back(
            {"", R"({"channels":[{"channelId":"chan_a"},{"channelId":"chan_b"}]})", false});
        f.answers["stop"].push_back({"Stopped", "{\"stopped\":1}", false});
    }
    const ToolResult first = u.undo(f.caller());
    // The newest tune goes first. Its frequency is 446000000 + 100000 Hz, written as 446.100 MHz,
    // while chan_a's needs a fourth decimal: 446.1625.
    EXPECT_EQ(first.text, "undid the tune: stopped channel chan_b on 446.100 MHz, which it made.\nStopped");
    EXPECT_EQ(first.json, "{\"stopped\":1}");
    const ToolResult second = u.undo(f.caller());
    EXPECT_EQ(second.text.rfind("undid the tune: stopped channel chan_a on 446.1625 MHz", 0), 0u)
        << second.text;
    EXPECT_NE(f.calls[1].second.find("chan_b"), std::string::npos);
}

TEST(Undo, WhatCannotBeUndone) {
    const auto before = state();
    {
        UndoStack u;
        FakeServer f;
        const ToolResult r = u.undo(f.caller());
        EXPECT_TRUE(r.isError);
        EXPECT_EQ(r.text,
                  "nothing to undo: the assistant has not tuned or changed a setting in this conversation");
    }
    {
        UndoStack u;
        // A set whose old value is unknown is still noted, so undo can say why it fails. The entry
        // is then gone and the server was never called.
        u.noteSet(before, {{"param", "volume"}}, {"set", kSquelchEvent, false});
        FakeServer f;
        const ToolResult r = u.undo(f.caller());
        EXPECT_TRUE(r.isError);
        EXPECT_EQ(r.text, "cannot undo volume: its value before the change could not be read");
        EXPECT_TRUE(u.entries().empty());
        EXPECT_TRUE(f.calls.empty());
    }
    {
        UndoStack u;
        // A refused set changed nothing, so it leaves no entry.
        u.noteSet(before, {{"param", "squelch"}}, {"refused", "", true});
        EXPECT_TRUE(u.entries().empty());
    }
    {
        // The user stopped the channel in the app.
        UndoStack u;
        u.noteSet(before, {{"param", "squelch"}}, {"set", kSquelchEvent, false});
        FakeServer f;
        f.answers["get_state"].push_back({"", R"({"channels":[]})", false});
        const ToolResult r = u.undo(f.caller());
        EXPECT_FALSE(r.isError);
        EXPECT_EQ(r.text,
                  "that channel was already stopped: chan_1 is gone, so there is nothing to put back on it");
        EXPECT_EQ(f.calls.size(), 1u);
    }
    {
        // A failed put-back stays for the next undo; a vanished channel does not.
        UndoStack u;
        u.noteSet(before, {{"param", "squelch"}, {"take_over", true}}, {"set", kSquelchEvent, false});
        FakeServer f;
        // No get_state answer is queued, so that call fails, and the undo still goes on to the
        // set.
        f.answers["set"].push_back({"the radio is busy", "", true});
        f.answers["set"].push_back({"no such channel [CHANNEL_NOT_FOUND]", "", true});
        EXPECT_EQ(u.undo(f.caller()).text, "the radio is busy");
        EXPECT_EQ(u.entries().size(), 1u);
        // The take_over given with the original set is repeated when the value is put back.
        EXPECT_EQ(J::parse(f.calls[1].second)["take_over"], true);
        EXPECT_EQ(u.undo(f.caller()).text.rfind("that channel was already stopped", 0), 0u);
        EXPECT_TRUE(u.entries().empty());
    }
}

TEST(Undo, OldValues) {
    v1::GetStateResponse s = *state();
    EXPECT_EQ(gainValue(s.captures(0)), "LNA=20.5,MIX=4");
    // One element on auto is enough to make the whole gain value "auto", although LNA still has a
    // number.
    s.mutable_captures(0)->mutable_gains(1)->set_auto_(true);
    EXPECT_EQ(gainValue(s.captures(0)), "auto");
    // NaN is how the state says that the squelch is off.
    s.mutable_channels(0)->set_squelch_db(std::nan(""));
    EXPECT_EQ(channelValue(s, "chan_1", "squelch"), "off");
    EXPECT_EQ(channelValue(s, "chan_9", "squelch"), "");
    // The channel is still listed, but without its capture there is no centre to add the offset
    // to, so the frequency is unknown and comes back empty.
    s.clear_captures();
    EXPECT_EQ(channelValue(s, "chan_1", "freq"), "");
}

} // namespace
} // namespace corvane::tools::assistant
