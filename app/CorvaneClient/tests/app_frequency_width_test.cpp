/*
 * Checks how a width in hertz is written: the unit changes at 1000 and 1000000, and up to six
 * significant digits stay without trailing zeros, so 1234567 reads 1.23457 MHz.
 */
#include "CorvaneClient/Text/Frequency.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FrequencyTest, Width) {
    struct Case {
        uint32_t hz;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0 Hz"},           {500, "500 Hz"},         {999, "999 Hz"},          {1000, "1 kHz"},
        {6250, "6.25 kHz"},    {12500, "12.5 kHz"},     {25000, "25 kHz"},        {999999, "999.999 kHz"},
        {1000000, "1 MHz"},    {1234567, "1.23457 MHz"}, {4294967295u, "4294.97 MHz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corvane::app::Frequency::width(c.hz), c.expected) << c.hz;
    }
}

} // namespace
