/*
 * Checks the value types that describe a radio: gain elements and their rounding, demodulation
 * modes, gain and feature values, and the device descriptor that gathers them. Tables of named
 * rows drive the rounding and mode tests, so a failure prints the row it came from. The remaining
 * tests pin down equality and hashing, where values that look alike but are of different cases
 * must stay apart. Descriptors come from sampleDescriptor(), and each call gives a new id.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "EngineCore/DeviceModel.hpp"

namespace corvane::engine {
namespace {

TEST(GainElement, SnappedTable) {
    struct Row {
        const char* name;
        GainElement element;
        double request;
        double expected;
    };
    // A list of valid values is snapped to its nearest entry; the others have an empty list and
    // use the step, where 0 means no rounding.
    const GainElement valid{"TUNER", 0, 20, 0, true, {0, 10, 20}};
    const GainElement grid{"LNA", 0, 49.6, 1, false, {}};
    const GainElement free{"IF", 0, 49.6, 0, false, {}};
    const GainElement signedGrid{"X", -10, 10, 5, false, {}};
    const GainElement vga{"VGA", 0, 62, 2, false, {}};
    // Steps are counted from the minimum: -2.5 lies 7.5 above -10, which is 1.5 steps of 5, rounds
    // to 2 and gives 0. Counting from zero would give -0.5 steps and so -5. Clamping comes before
    // rounding, so 60 becomes 49.6 and then 50, which is above the maximum. NaN gives 0, the
    // minimum of the elements tried with it.
    const Row rows[] = {
        {"valid tie goes to the first", valid, 5, 0},
        {"valid nearest", valid, 5.1, 10},
        {"valid below", valid, -100, 0},
        {"valid above", valid, 1000, 20},
        {"grid clamped then rounded", grid, 60, 50},
        {"grid inside", grid, 20.4, 20},
        {"grid half away from zero", grid, 20.5, 21},
        {"grid below min", grid, -3, 0},
        {"no step clamps", free, 60, 49.6},
        {"no step keeps", free, 33.3, 33.3},
        {"signed grid 1.5 steps", signedGrid, -2.5, 0},
        {"signed grid below", signedGrid, -7.4, -5},
        {"hackrf vga 37.2", vga, 37.2, 38},
        {"grid NaN", grid, std::nan(""), 0},
        {"valid NaN", valid, std::nan(""), 0},
        {"no step NaN", free, std::nan(""), 0},
    };
    // Equal to within a few units in the last place, since steps and decimals such as 49.6 are not
    // exact in binary.
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(row.element.snapped(row.request), row.expected) << row.name;
}

TEST(DemodMode, TextsBandwidthsAndParsing) {
    struct Row {
        DemodMode mode;
        const char* text;
        std::uint32_t bandwidth;
    };
    const Row rows[] = {{DemodMode::am, "am", 10000},      {DemodMode::nfm, "nfm", 12500},
                        {DemodMode::wfm, "wfm", 200000},   {DemodMode::usb, "usb", 2800},
                        {DemodMode::lsb, "lsb", 2800},     {DemodMode::cw, "cw", 500},
                        {DemodMode::rawIQ, "rawIQ", 12500}};
    // Guards the indexing below, and fails when a mode is added without a row here. The rows must
    // keep the order of allDemodModes.
    ASSERT_EQ(std::size(rows), allDemodModes.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(allDemodModes[i], rows[i].mode);
        EXPECT_EQ(text(rows[i].mode), rows[i].text);
        EXPECT_EQ(defaultBandwidthHz(rows[i].mode), rows[i].bandwidth);
        EXPECT_EQ(demodModeFromText(rows[i].text), rows[i].mode);
    }
    // Parsing is exact: no other letter case, no trimming of spaces, no near names.
    for (const char* bad : {"AM", "rawiq", "raw_iq", "RAWIQ", "", " am", "am ", "fm"})
        EXPECT_FALSE(demodModeFromText(bad)) << bad;
}

TEST(GainValue, EqualityByCase) {
    EXPECT_EQ(GainValue::automatic(), GainValue());
    EXPECT_EQ(GainValue::db(29.7), GainValue::db(29.7));
    EXPECT_NE(GainValue::db(29.7), GainValue::db(30));
    // A fixed gain of 0 dB is a setting of its own, not the automatic one.
    EXPECT_NE(GainValue::db(0), GainValue::automatic());
    EXPECT_EQ(GainValue::db(12).dB(), 12.0);
    EXPECT_FALSE(GainValue::automatic().dB());
    // Four values in two equal pairs, so hash and equality together must leave two.
    std::unordered_set<GainValue> set{GainValue::automatic(), GainValue(), GainValue::db(1),
                                      GainValue::db(1)};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_NE((GainState{"TUNER", GainValue::db(1)}), (GainState{"LNA", GainValue::db(1)}));
}

TEST(FeatureValue, CasesStayApart) {
    EXPECT_NE(FeatureValue(std::int64_t{1}), FeatureValue(1.0));
    EXPECT_NE(FeatureValue(std::int64_t{1}), FeatureValue(true));
    EXPECT_NE(FeatureValue(1.0), FeatureValue(true));
    EXPECT_EQ(FeatureValue(std::string("x")), FeatureValue(std::string("x")));
    // Plain literals pick the natural case.
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(FeatureValue(1)));
    // A string literal is a pointer, which C++ can also convert to bool, so landing in the string
    // case needs checking.
    EXPECT_TRUE(std::holds_alternative<std::string>(FeatureValue("text")));
    EXPECT_TRUE(std::holds_alternative<bool>(FeatureValue(false)));
}

DeviceDescriptor sampleDescriptor() {
    DeviceDescriptor d;
    d.driver = "rtlsdr";
    d.model = "RTL-SDR Blog V3";
    d.serial = "00000001";
    d.tuningRanges = {{24'000'000, 1'766'000'000}};
    d.sampleRates = {1'024'000, 2'048'000, 2'400'000};
    d.gainElements = {{"TUNER", 0, 49.6, 0, true, {0, 0.9, 49.6}}};
    d.features = {{"ppm_correction", std::int64_t{0}}, {"bias_tee", false}};
    return d;
}

TEST(DeviceDescriptor, CanTuneIncludesBothEnds) {
    auto d = sampleDescriptor();
    // A second range shows that the search goes beyond the first.
    d.tuningRanges.push_back({2'000'000'000, 2'100'000'000});
    for (std::uint64_t hz :
         {24'000'000ull, 1'766'000'000ull, 100'000'000ull, 2'000'000'000ull, 2'100'000'000ull})
        EXPECT_TRUE(d.canTune(hz)) << hz;
    // One hertz outside an end is already refused; so is everything once the list is empty.
    for (std::uint64_t hz : {23'999'999ull, 1'766'000'001ull, 2'100'000'001ull, 0ull})
        EXPECT_FALSE(d.canTune(hz)) << hz;
    d.tuningRanges.clear();
    EXPECT_FALSE(d.canTune(100'000'000));
}

TEST(DeviceDescriptor, GainElementLookupIsCaseSensitive) {
    const auto d = sampleDescriptor();
    ASSERT_TRUE(d.gainElement("TUNER"));
    EXPECT_EQ(d.gainElement("TUNER")->maxDB, 49.6);
    EXPECT_FALSE(d.gainElement("tuner"));
    EXPECT_FALSE(d.gainElement(""));
}

TEST(DeviceDescriptor, EqualityIsFieldByField) {
    // Copied, not built by a second call, because the copy keeps the id that equality compares.
    const auto a = sampleDescriptor();
    auto b = a;
    b.features.clear();
    b.features.emplace("bias_tee", false); // other insertion order, same map
    b.features.emplace("ppm_correction", std::int64_t{0});
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<DeviceDescriptor>{}(a), std::hash<DeviceDescriptor>{}(b));

    auto reordered = a;
    std::swap(reordered.sampleRates[0], reordered.sampleRates[1]);
    EXPECT_NE(a, reordered);
    auto otherFeature = a;
    // Still zero, but a double in place of an integer, which makes the feature a different value.
    otherFeature.features["ppm_correction"] = 0.0;
    EXPECT_NE(a, otherFeature);
    auto otherState = a;
    otherState.state = DeviceState::inUse;
    EXPECT_NE(a, otherState);
    EXPECT_NE(a, sampleDescriptor()); // a fresh id
}

} // namespace
} // namespace corvane::engine
