/*
 * Checks paramKeyOf, whose keys decide which parameter writes count as the same setting. Pairs of
 * ParamWrite messages are built by small helpers and their keys compared: equal keys stand for a
 * newer write replacing an older one. Further checks look at the element and param fields of the
 * key directly.
 */
#include "wire/ParamKey.hpp"

#include "corvane/v1/control.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace v1 = corvane::v1;
using corvane::wire::paramKeyOf;

// The target is filled in first and the callback then sets the parameter; an empty callback yields
// a write with a target and no parameter.
v1::ParamWrite write(const std::string& target, const std::function<void(v1::ParamWrite&)>& set) {
    v1::ParamWrite w;
    w.set_target_id(target);
    set(w);
    return w;
}

void gain(v1::ParamWrite& w, const char* element) {
    w.mutable_gain()->set_element(element);
    // The level is the same for all gains, so two of them on one target differ in the element name
    // alone.
    w.mutable_gain()->set_db(10);
}

// Whether a newer write replaces an older one waiting for the same batch.
TEST(ParamKeyTest, WhichWritesReplaceEachOther) {
    struct Case {
        const char* what;
        v1::ParamWrite older;
        v1::ParamWrite newer;
        bool replaces;
    };
    // The two squelch cases run in both orders because manual and automatic squelch are separate
    // fields that must share one key. Elsewhere a different field, target or element name, even by
    // case alone, must keep the writes apart. Two writes without a parameter on one target count
    // as equal.
    const Case cases[] = {
        {"two offsets of one channel", write("chn_1", [](auto& w) { w.set_offset_hz(1); }),
         write("chn_1", [](auto& w) { w.set_offset_hz(2); }), true},
        {"an automatic squelch after a manual one", write("chn_1", [](auto& w) { w.set_squelch_db(-50); }),
         write("chn_1", [](auto& w) { w.set_squelch_auto_db(-40); }), true},
        {"a manual squelch after an automatic one",
         write("chn_1", [](auto& w) { w.set_squelch_auto_db(-40); }),
         write("chn_1", [](auto& w) { w.set_squelch_db(-50); }), true},
        {"offset and bandwidth of one channel", write("chn_1", [](auto& w) { w.set_offset_hz(1); }),
         write("chn_1", [](auto& w) { w.set_bandwidth_hz(12500); }), false},
        {"one offset each for two channels", write("chn_1", [](auto& w) { w.set_offset_hz(1); }),
         write("chn_2", [](auto& w) { w.set_offset_hz(1); }), false},
        {"two gains of one element", write("cap_1", [](auto& w) { gain(w, "LNA"); }),
         write("cap_1", [](auto& w) { gain(w, "LNA"); }), true},
        {"gains of two elements", write("cap_1", [](auto& w) { gain(w, "LNA"); }),
         write("cap_1", [](auto& w) { gain(w, "VGA"); }), false},
        {"element names differing in case", write("cap_1", [](auto& w) { gain(w, "LNA"); }),
         write("cap_1", [](auto& w) { gain(w, "lna"); }), false},
        {"centre and sample rate of one capture", write("cap_1", [](auto& w) { w.set_center_hz(1); }),
         write("cap_1", [](auto& w) { w.set_capture_sample_rate(1); }), false},
        {"two writes without a parameter", write("chn_1", [](auto&) {}), write("chn_1", [](auto&) {}), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paramKeyOf(c.older) == paramKeyOf(c.newer), c.replaces) << c.what;
    }
}

TEST(ParamKeyTest, OnlyAGainWriteHasAnElement) {
    EXPECT_EQ(paramKeyOf(write("cap_1", [](auto& w) { gain(w, "LNA"); })).element, "LNA");
    EXPECT_EQ(paramKeyOf(write("cap_1", [](auto& w) { w.set_center_hz(1); })).element, "");
    // With no parameter set, param is 0, so such a write has a key of its own instead of failing.
    EXPECT_EQ(paramKeyOf(write("chn_1", [](auto&) {})).param, 0);
}

} // namespace
