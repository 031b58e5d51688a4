// The reasons a tone is not claimed, with their numbers. They are the daemon's words, so they read the
// same under the comma-decimal locale the "_de_DE" run gives this program.

#include "EngineCore/DSP/Tones/SubAudibleDetector.hpp"
#include "ScopedLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace corvane::engine {
namespace {

using corvane::testing::ScopedLocale;

TEST(SubAudibleReasonTexts, ReadTheSameInEveryLocale) {
    // The comma run takes the environment's locale, as a library loaded into the daemon might; any
    // other run keeps "C", whatever locale its caller has, as the rest of the program does.
    const ScopedLocale locale(LC_ALL, ScopedLocale::asked());
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ScopedLocale::expectedDecimalPoint())
        << "the run did not get the locale it asked for";
    const std::vector<double> steady(8, 100.0);
    const std::vector<double> steadyDeviation(8, 600.0);
    std::vector<double> spread = steady;
    spread[3] = 100.63;
    const std::vector<double> movingDeviation = {300, 420, 480, 500, 350, 410, 460, 440};
    struct Case {
        double snr;
        double deviation;
        std::vector<double> recent, recentDeviation;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {5.4, 600, steady, steadyDeviation, "tone is only 5 dB over the band"},
        {5.6, 600, steady, steadyDeviation, "tone is only 6 dB over the band"},
        {-0.3, 600, steady, steadyDeviation, "tone is only 0 dB over the band"},
        {30, 150.2, steady, steadyDeviation, "deviation 150 Hz is outside a transmitter's range"},
        {30, 1500.5, steady, steadyDeviation, "deviation 1501 Hz is outside a transmitter's range"},
        {30, 1500, steady, steadyDeviation, ""},
        {30, 200, steady, steadyDeviation, ""},
        {30, 600, {100, 100, 100}, {600, 600, 600}, "settling: 3 of 8 hops"},
        {30, 600, spread, steadyDeviation, "frequency moved 0.6 Hz across 8 hops"},
        {30, 600, steady, movingDeviation, "deviation moved from 300 to 500 Hz across 8 hops"},
        {30,
         600,
         steady,
         {600, 600, 600, 600, 0, 600, 600, 600},
         "deviation moved from 0 to 600 Hz across 8 hops"},
        {6, 600, steady, steadyDeviation, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubAudibleDetector::claimReason(c.snr, c.deviation, c.recent, c.recentDeviation), c.reason)
            << c.reason;
}

} // namespace
} // namespace corvane::engine
