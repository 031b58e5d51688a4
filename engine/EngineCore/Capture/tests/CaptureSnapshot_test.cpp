/*
 * Compares one base snapshot with near copies and checks that equality and std::hash agree: a copy
 * that differs only in the sign of a zero must match, while a copy with one changed field must
 * differ in both.
 */
#include "EngineCore/Capture/CaptureEngine.hpp"
#include "EngineCore/Capture/CaptureSnapshot.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace corvane::engine {
namespace {

TEST(CaptureSnapshot, EqualityAndHashingCoverEveryField) {
    const CaptureSnapshot base{.centerHz = 100'000'000,
                               .sampleRate = 2'400'000,
                               .detached = false,
                               .anchor = CaptureAnchor{0, 2'400'000, 0.0},
                               .gains = {GainState{"LNA", GainValue::db(20)}}};
    const std::hash<CaptureSnapshot> hash;
    CaptureSnapshot same = base;
    same.anchor.driftPPM = -0.0; // compares equal to 0
    EXPECT_EQ(same, base);
    // The two zeros differ in their bits, so hashing the raw bytes of driftPPM would fail here.
    EXPECT_EQ(hash(same), hash(base));

    // One copy per field set above, each changed in a single place, so a field missing from the
    // comparison or the hash fails at its own entry.
    std::vector<CaptureSnapshot> changed(5, base);
    changed[0].centerHz += 1;
    changed[1].sampleRate = 2'048'000;
    changed[2].detached = true;
    changed[3].anchor.hostTimeNsAtSampleZero = 1;
    changed[4].gains[0].value = GainValue::automatic();
    for (const CaptureSnapshot& other : changed) {
        EXPECT_NE(other, base);
        // Unequal values may legally share a hash; this relies on these five inputs not colliding
        // with the base.
        EXPECT_NE(hash(other), hash(base));
    }
}

} // namespace
} // namespace corvane::engine
