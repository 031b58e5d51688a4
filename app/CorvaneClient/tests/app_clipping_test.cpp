/*
 * Checks how a capture's count of clipped samples becomes a message for the user and marks on
 * rows. FailureState::name judges one level, with a lower threshold when a state is already shown,
 * and words its advice from the gain stages. FailureHold folds a series of levels and measures its
 * waits in sample indexes, not wall time. ClippedRows is a ring of rows that flags those inside a
 * clipping level's window and finds the runs covered by recording parts.
 */
#include "CorvaneClient/Readings/Clipping.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;

using corvane::app::testing::kLocaleSet;

// A level has no position of its own: its window is the total samples that end at the sampleAt
// index passed with it.
v1::CaptureLevel level(uint64_t clipped, uint64_t total, const std::string& capture = "cap_a") {
    v1::CaptureLevel l;
    l.set_capture_id(capture);
    l.set_clipped_samples(clipped);
    l.set_total_samples(total);
    return l;
}

v1::SampleTime sampleAt(uint64_t sample, const std::string& capture = "cap_a") {
    v1::SampleTime t;
    t.set_capture_id(capture);
    t.set_sample_index(sample);
    return t;
}

// LNA 0-40 dB in 8 dB steps, VGA 0-62 dB in 2 dB steps, and AMP a switch of 0 and 14 dB.
GainElements clippingRadio() {
    GainElements elements;
    auto* lna = elements.Add();
    lna->set_name("LNA");
    lna->set_max_db(40);
    lna->set_step_db(8);
    auto* vga = elements.Add();
    vga->set_name("VGA");
    vga->set_max_db(62);
    vga->set_step_db(2);
    auto* amp = elements.Add();
    amp->set_name("AMP");
    amp->add_valid_db(0);
    amp->add_valid_db(14);
    return elements;
}

struct Gain {
    const char* element;
    double db;
    bool isAuto = false;
};

// An element missing from the list has no state at all, which is not the same as a state of 0 dB.
GainStates gains(const std::vector<Gain>& list) {
    GainStates out;
    for (const auto& g : list) {
        auto* s = out.Add();
        s->set_element(g.element);
        s->set_db(g.db);
        s->set_auto_(g.isAuto);
    }
    return out;
}

TEST(ClippingTest, NamedByTheClippedFraction) {
    // Stands for a state already shown. Its counts of 1 in 10 must not come back, as the result
    // takes them from the new level.
    const FailureState shown{1, 10, false, false, {}};
    struct Case {
        uint64_t clipped;
        uint64_t total;
        bool previous;
        bool named;
    };
    // A new state needs 1e-4 of the samples, 10 in 100 000, while a shown one stays down to 5e-5.
    // So 6 in 100 000 depends on what was shown before, which keeps a level near the limit from
    // flickering. A total of 0 names nothing, even with a state shown.
    for (const Case& c : std::vector<Case>{{10, 100000, false, true},
                                           {9, 100000, false, false},
                                           {6, 100000, true, true},
                                           {5, 100000, true, true},
                                           {4, 100000, true, false},
                                           {6, 100000, false, false},
                                           {1, 0, true, false}}) {
        const auto named = FailureState::name(level(c.clipped, c.total), {}, {},
                                              c.previous ? std::optional(shown) : std::nullopt);
        EXPECT_EQ(named.has_value(), c.named) << c.clipped << " of " << c.total;
        if (named) {
            EXPECT_EQ(named->clipped, c.clipped);
            EXPECT_EQ(named->total, c.total);
        }
    }
    EXPECT_FALSE(FailureState::name(std::nullopt, {}, {}, std::nullopt));
}

TEST(ClippingTest, AdviceFollowsTheGainStages) {
    ASSERT_TRUE(kLocaleSet);
    const GainElements elements = clippingRadio();
    GainElements single;
    *single.Add() = elements[1];
    struct Case {
        const char* what;
        GainStates gains;
        GainElements elements;
        std::vector<std::string> lower;
        bool atMinimum;
        const char* ending;
    };
    // A stage joins lower when its gain is known, not on auto and above its lowest value, where
    // 0.04 dB still counts as 0; a radio with a single stage gets no name. With no state for the
    // VGA the gain cannot be called lowest. One stage on auto changes the whole sentence, although
    // lower still holds LNA.
    const std::vector<Case> cases = {
        {"one stage up",
         gains({{"LNA", 16}, {"VGA", 0}, {"AMP", 14}}),
         elements,
         {"LNA"},
         false,
         ". Lower the LNA gain."},
        {"both up",
         gains({{"LNA", 16}, {"VGA", 20}}),
         elements,
         {"LNA", "VGA"},
         false,
         ". Lower the LNA or VGA gain."},
        {"both at their lowest",
         gains({{"LNA", 0}, {"VGA", 0.04}, {"AMP", 14}}),
         elements,
         {},
         true,
         " at the lowest gain. Move the antenna away from the transmitter, or add attenuation."},
        {"a stage without state", gains({{"LNA", 0}}), elements, {}, false, ". Lower the gain."},
        {"a single stage", gains({{"VGA", 30}}), single, {}, false, ". Lower the gain."},
        {"auto",
         gains({{"LNA", 16}, {"VGA", 20, true}}),
         elements,
         {"LNA"},
         false,
         " with the gain on auto. Take the gain by hand and lower it."},
        {"no stages", gains({{"AMP", 0}}), GainElements(), {}, false, ". Lower the gain."},
    };
    for (const auto& c : cases) {
        const auto named = FailureState::name(level(5, 1000), c.gains, c.elements, std::nullopt);
        ASSERT_TRUE(named) << c.what;
        EXPECT_EQ(named->lower, c.lower) << c.what;
        EXPECT_EQ(named->gainAtMinimum, c.atMinimum) << c.what;
        EXPECT_EQ(named->namesGain(), !c.atMinimum) << c.what;
        EXPECT_EQ(named->headline(), "The radio is clipping");
        EXPECT_EQ(named->detail(),
                  std::string("5 of 1000 samples (0.5 %) hit the converter's rails") + c.ending)
            << c.what;
    }
    EXPECT_EQ(FailureState::stages(gains({}), elements).size(), 2u); // the switch is no stage
    EXPECT_EQ(FailureState::lowerWords({"LNA", "MIX", "VGA"}), "Lower the LNA, MIX or VGA gain");

    // A table's lowest value counts, not min_db.
    GainElements table;
    auto* tuner = table.Add();
    tuner->set_name("TUNER");
    tuner->set_min_db(-10);
    // The values come unsorted, so the lowest, 0.9, has to be searched for. 1.0 is 0.1 dB above it
    // and no longer counts as lowest.
    for (double v : {3.0, 0.9, 7.7}) {
        tuner->add_valid_db(v);
    }
    EXPECT_TRUE(FailureState::gainAtMinimumIn(gains({{"TUNER", 0.9}}), table));
    EXPECT_FALSE(FailureState::gainAtMinimumIn(gains({{"TUNER", 1.0}}), table));
}

TEST(ClippingTest, PercentTexts) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        uint64_t clipped;
        uint64_t total;
        const char* start;
    };
    // Below 0.1 % two decimals are shown, from there on one: 99 of 100 000 is 0.099 and rounds to
    // 0.10, while 100 gives 0.1. 0 of 0 must read as 0.00, although the ratio has no value.
    for (const Case& c : std::vector<Case>{{5, 100000, "5 of 100000 samples (0.01 %)"},
                                           {99, 100000, "99 of 100000 samples (0.10 %)"},
                                           {100, 100000, "100 of 100000 samples (0.1 %)"},
                                           {2400000, 2400000, "2400000 of 2400000 samples (100.0 %)"},
                                           {0, 0, "0 of 0 samples (0.00 %)"}}) {
        const FailureState s{c.clipped, c.total, true, false, {}};
        EXPECT_EQ(s.detail().substr(0, std::string(c.start).size()), c.start);
    }
    EXPECT_EQ(
        FailureState({5, 100000, true, false, {}}).detail(),
        "5 of 100000 samples (0.01 %) hit the converter's rails with the gain on auto. Take the gain by "
        "hand and lower it.");
}

// Back-to-back levels of 240 000 samples at 2.4 MHz, each ending at its sample index.
struct Feed {
    FailureHold hold;
    // A level is 0.1 s long here. The result tells whether a state is shown after it; gains and
    // elements stay empty, as the timing does not need them.
    bool fold(uint64_t clipped, uint64_t endSample, const std::string& capture = "cap_a") {
        return hold.fold(level(clipped, 240000, capture), sampleAt(endSample, capture), 2400000, {}, {})
            .has_value();
    }
};

TEST(ClippingTest, HoldRaisesAfterASecondAndClearsAfterTwo) {
    Feed f;
    EXPECT_FALSE(f.fold(100, 10000000)); // clipping from 9 760 000
    EXPECT_EQ(f.hold.runStart, 9760000u);
    for (uint64_t end = 10240000; end < 12160000; end += 240000) {
        EXPECT_FALSE(f.fold(100, end)) << end;
    }
    // One second is 2 400 000 samples, so 12 160 000 is the first end that raises. The loop above
    // stops one level earlier, at 11 920 000.
    EXPECT_TRUE(f.fold(100, 12160000)); // a second after 9 760 000
    EXPECT_FALSE(f.hold.runStart);
    EXPECT_EQ(f.hold.state->clipped, 100u);
    EXPECT_TRUE(f.fold(30, 12400000)); // 1.25e-4: still named, counts refreshed
    EXPECT_EQ(f.hold.state->clipped, 30u);
    EXPECT_TRUE(f.fold(12, 12640000)); // 5e-5 keeps it
    // Below 5e-5 for two seconds from the window's start, 12 640 000.
    uint64_t end = 12880000;
    // 11 of 240 000 is 4.6e-5, just under the limit. Two seconds are 4 800 000 samples, so 19
    // levels still show the state and the one ending at 17 440 000 clears it.
    for (; end < 12640000 + 4800000; end += 240000) {
        EXPECT_TRUE(f.fold(11, end)) << end;
    }
    EXPECT_FALSE(f.fold(11, end));
    EXPECT_FALSE(f.hold.state);

    // A clean level cancels a pending raise; the next clipping starts the wait again.
    Feed g;
    EXPECT_FALSE(g.fold(100, 10000000));
    EXPECT_FALSE(g.fold(100, 10240000));
    EXPECT_FALSE(g.fold(0, 10480000));
    EXPECT_FALSE(g.hold.runStart);
    // This level ends a full second after the first run began at 9 760 000, so it would raise if
    // the clean level had not dropped that run.
    EXPECT_FALSE(g.fold(100, 12160000));
    EXPECT_EQ(g.hold.runStart, 11920000u);

    // Time that went backwards restarts the run at the level's window.
    EXPECT_FALSE(g.fold(100, 5000000));
    EXPECT_EQ(g.hold.runStart, 4760000u);
}

TEST(ClippingTest, HoldFollowsOneCapture) {
    Feed f;
    f.fold(100, 1000000);
    for (uint64_t end = 1240000; end <= 3400000; end += 240000) {
        f.fold(100, end);
    }
    ASSERT_TRUE(f.hold.state);
    EXPECT_FALSE(f.fold(100, 3640000, "cap_b")); // another capture: gone at once, a new wait
    EXPECT_EQ(f.hold.captureID, "cap_b");
    // 3 640 000 - 240 000: the wait for cap_b begins with its own first window, however long cap_a
    // had been clipping.
    EXPECT_EQ(f.hold.runStart, 3400000u);

    const FailureHold before = f.hold;
    EXPECT_FALSE(f.hold.fold(level(100, 0, "cap_c"), sampleAt(10, "cap_c"), 2400000, {}, {}));
    EXPECT_FALSE(f.hold.fold(level(100, 1000, "cap_c"), sampleAt(10, "cap_c"), 0, {}, {}));
    EXPECT_EQ(f.hold, before); // no samples or no rate: nothing changes

    // A level longer than the samples so far counts from sample 0.
    FailureHold early;
    // 1000 - 240 000 would wrap around in unsigned arithmetic, so the start has to be held at 0.
    early.fold(level(100, 240000), sampleAt(1000), 2400000, {}, {});
    EXPECT_EQ(early.runStart, 0u);
}

TEST(ClippingTest, RowsRingAndMarks) {
    ClippedRows rows(4);
    EXPECT_EQ(rows.markClipped(0, 1000), 0);
    for (uint64_t s : {100, 200, 300}) {
        rows.append(s, "cap_a");
    }
    EXPECT_EQ(rows.markClipped(100, 50), 0);
    // Both ends count: 150 to 300 takes in 200 and 300.
    EXPECT_EQ(rows.markClipped(150, 300), 2);
    EXPECT_EQ(rows.flags, (std::vector<uint8_t>{0, 1, 1, 0}));
    rows.append(400, "cap_a");
    rows.append(500, "cap_a"); // overwrites row 0 (100)
    rows.append(600, "cap_a"); // and row 1 (200), clearing its flag
    // count is the number of rows appended so far, not the four still held. sampleIndex and flags
    // are in slot order, so the oldest row, 300, sits in slot 2.
    EXPECT_EQ(rows.count, 6);
    EXPECT_EQ(rows.sampleIndex, (std::vector<uint64_t>{500, 600, 300, 400}));
    EXPECT_EQ(rows.flags, (std::vector<uint8_t>{0, 0, 1, 0}));
    EXPECT_EQ(rows.markClipped(0, 250), 0); // rows 0 and 1 are gone

    // A clipping level covers its window; a clean one nothing.
    EXPECT_EQ(rows.mark(level(1, 10001), sampleAt(600)), 0);
    // 1 in 10 000 is exactly the threshold of 1e-4. The 4 includes row 300, which was flagged
    // already, so the result counts rows in range and not new flags.
    EXPECT_EQ(rows.mark(level(1, 10000), sampleAt(600)), 4); // from 0 (the window is longer) to 600
    EXPECT_EQ(rows.mark(level(10, 100000), sampleAt(450)), 2);
    EXPECT_EQ(rows.mark(level(5, 0), sampleAt(450)), 0);
    rows.reset();
    EXPECT_EQ(rows, ClippedRows(4));
}

// Both start and end belong to the part. An absent or empty capture matches no row.
RecordingPart keptPart(uint64_t start, uint64_t end, std::optional<std::string> capture) {
    RecordingPart p;
    p.startSample = start;
    p.endSample = end;
    p.captureID = std::move(capture);
    return p;
}

TEST(ClippingTest, KeptRuns) {
    ClippedRows rows(8);
    EXPECT_TRUE(rows.keptRuns({keptPart(0, 1000, "cap_a")}).empty());
    // Oldest to newest: 100 (b), 200, 300, 400, 500; newest first the ages are 500=0 … 100=4.
    rows.append(100, "cap_b");
    for (uint64_t s : {200, 300, 400, 500}) {
        rows.append(s, "cap_a");
    }
    struct Case {
        const char* what;
        std::vector<RecordingPart> parts;
        std::vector<RowAges> runs;
    };
    // A run is a pair of ages, the first included and the last excluded. Parts 400 to 500 and 200
    // to 200 cover ages 0, 1 and 3, which gives 0 to 2 and 3 to 4. In the last case parts of two
    // captures merge into one run, since runs follow the rows and not the parts.
    const std::vector<Case> cases = {
        {"covered, covered, not, covered", {keptPart(400, 500, "cap_a"), keptPart(200, 200, "cap_a")}, {{0, 2}, {3, 4}}},
        {"another capture covers nothing", {keptPart(0, 1000, "cap_c")}, {}},
        {"a part without capture", {keptPart(0, 1000, std::nullopt), keptPart(0, 1000, "")}, {}},
        {"a reversed part", {keptPart(500, 100, "cap_a")}, {}},
        {"outside the rows", {keptPart(600, 900, "cap_a")}, {}},
        {"each row its own capture", {keptPart(0, 1000, "cap_a"), keptPart(100, 100, "cap_b")}, {{0, 5}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rows.keptRuns(c.parts), c.runs) << c.what;
    }
}

TEST(ClippingDeathTest, RingNeedsACapacity) {
    EXPECT_DEATH(ClippedRows(0), "capacity above 0");
}

} // namespace
} // namespace corvane::app
