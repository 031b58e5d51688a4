/*
 * Checks that sortSnapshot reorders the top-level lists of a state response in place and leaves
 * its event number and the gains inside a capture as they were. The lists are filled out of order,
 * sorted once, then reduced to plain strings or numbers for comparison. Usage lines have no
 * identifier of their own, so a second test covers their five-part key and the handling of ties.
 */
#include "CorvaneClient/Link/SnapshotOrder.hpp"

#include <corvane/v1/control.pb.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace v1 = corvane::v1;

// Copies one string per message in field order, so comparing the result checks the order and the
// number of entries together.
template <class Field, class Get> std::vector<std::string> keys(const Field& field, Get get) {
    std::vector<std::string> out;
    for (const auto& m : field) {
        out.push_back(get(m));
    }
    return out;
}

TEST(SnapshotOrderTest, EveryListSortsByItsIdentifier) {
    v1::GetStateResponse s;
    // The order c, a, b is neither sorted nor reversed, so a sort that did nothing or merely
    // turned the list round would fail.
    for (const char* id : {"c", "a", "b"}) {
        s.add_devices()->set_device_id(std::string("dev_") + id);
        s.add_captures()->set_capture_id(std::string("cap_") + id);
        s.add_channels()->set_channel_id(std::string("chn_") + id);
        s.add_sinks()->set_sink_id(std::string("snk_") + id);
        s.add_jobs()->set_job_id(std::string("job_") + id);
        s.add_playbacks()->set_playback_id(std::string("pb_") + id);
        s.add_conversations()->set_conversation_id(std::string("cnv_") + id);
        s.mutable_ai()->add_credentials()->set_provider(id);
        s.mutable_ai()->add_features()->set_feature(id);
    }
    s.set_event_seq(42);
    // Index 0 is cap_c here and moves to index 2 after the sort, which is where the gains are read
    // back. VGA before LNA is not alphabetical, so sorting the nested list would show.
    auto* gains = s.mutable_captures(0);
    gains->add_gains()->set_element("VGA");
    gains->add_gains()->set_element("LNA");
    corvane::app::sortSnapshot(s);

    const std::vector<std::string> abc = {"a", "b", "c"};
    auto with = [&](const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& k : abc) {
            out.push_back(prefix + k);
        }
        return out;
    };
    EXPECT_EQ(keys(s.devices(), [](auto& m) { return m.device_id(); }), with("dev_"));
    EXPECT_EQ(keys(s.captures(), [](auto& m) { return m.capture_id(); }), with("cap_"));
    EXPECT_EQ(keys(s.channels(), [](auto& m) { return m.channel_id(); }), with("chn_"));
    EXPECT_EQ(keys(s.sinks(), [](auto& m) { return m.sink_id(); }), with("snk_"));
    EXPECT_EQ(keys(s.jobs(), [](auto& m) { return m.job_id(); }), with("job_"));
    EXPECT_EQ(keys(s.playbacks(), [](auto& m) { return m.playback_id(); }), with("pb_"));
    EXPECT_EQ(keys(s.conversations(), [](auto& m) { return m.conversation_id(); }), with("cnv_"));
    EXPECT_EQ(keys(s.ai().credentials(), [](auto& m) { return m.provider(); }), abc);
    EXPECT_EQ(keys(s.ai().features(), [](auto& m) { return m.feature(); }), abc);
    EXPECT_EQ(s.event_seq(), 42u);
    // Nested lists stay as the daemon sent them.
    EXPECT_EQ(keys(s.captures(2).gains(), [](auto& m) { return m.element(); }),
              (std::vector<std::string>{"VGA", "LNA"}));
}

TEST(SnapshotOrderTest, UsageByDayThenProviderModelFeatureScope) {
    struct Line {
        const char* day;
        const char* provider;
        const char* model;
        const char* feature;
        const char* scope;
        // Carried in the requests field, which is no part of the sort key, so a line can be
        // recognised after the sort.
        int tag;
    };
    const std::vector<Line> sent = {
        {"2026-01-02", "anthropic", "m", "f", "s", 1}, {"2026-01-01", "zeta", "m", "f", "s", 2},
        {"2026-01-01", "openai", "b", "f", "s", 3},    {"2026-01-01", "openai", "a", "g", "s", 4},
        {"2026-01-01", "openai", "a", "f", "z", 5},    {"2026-01-01", "openai", "a", "f", "y", 6},
        {"2026-01-01", "openai", "a", "f", "y", 7},
    };
    v1::GetStateResponse s;
    for (const auto& l : sent) {
        auto* u = s.add_usage();
        u->set_day(l.day);
        u->set_provider(l.provider);
        u->set_model(l.model);
        u->set_feature(l.feature);
        u->set_scope_id(l.scope);
        u->set_requests(static_cast<unsigned>(l.tag));
    }
    corvane::app::sortSnapshot(s);
    std::vector<int> order;
    for (const auto& u : s.usage()) {
        order.push_back(static_cast<int>(u.requests()));
    }
    // Lines 6 and 7 agree on all five keys and keep the daemon's order.
    EXPECT_EQ(order, (std::vector<int>{6, 7, 5, 4, 3, 2, 1}));
}

} // namespace
