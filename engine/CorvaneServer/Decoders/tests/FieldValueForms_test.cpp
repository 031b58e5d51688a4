/*
 * Checks how decoded field values turn into text and numbers and how text is read back as a
 * number, by running tables of cases through readNumber, formatNumber, textForm and numberForm.
 * The included locale header sets the process locale before the tests start, so the same tables,
 * with their dots, must also hold where the locale's decimal point is a comma.
 */
#include "CorvaneServer/Decoders/FieldValueForms.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "CorvaneServer/Decoders/tests/EnvironmentLocale.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {
namespace {

using testing::kLocaleSet;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FieldValueForms, RunsInTheLocaleAsked) {
    ASSERT_TRUE(kLocaleSet);
    // A std::string on one side makes this a comparison of characters, not of pointers.
    EXPECT_EQ(std::localeconv()->decimal_point, testing::expectedDecimalPoint());
}

// The whole text must be consumed: strtod would read 0 from "0x" and 1 from "1e" and stop there,
// and it would skip the blank in " 7", yet these are refused. Values out of range are accepted,
// "1e999" as infinity and "1e-999" as zero. "-0X1p-1" is hexadecimal, -1 times 2 to the power -1,
// so -0.5.
TEST(FieldValueForms, ReadNumberTakesWhatStrtodTakesAndNothingAroundIt) {
    struct Case {
        const char* text;
        std::optional<double> number;
    };
    const Case cases[] = {
        {"007", 7.0},
        {"-2.5", -2.5},
        {"+4", 4.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E+3", 1000.0},
        {"0x1A", 26.0},
        {"-0X1p-1", -0.5},
        {"inf", kInf},
        {"-Infinity", -kInf},
        {"1e999", kInf},
        {"-1e999", -kInf},
        {"1e-999", 0.0},
        {"", std::nullopt},
        {" 7", std::nullopt},
        {"\t7", std::nullopt},
        {"\n7", std::nullopt},
        {"7 ", std::nullopt},
        {"1,5", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"+", std::nullopt},
        {"0x", std::nullopt},
        {"1e", std::nullopt},
        {"N0CALL-9", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readNumber(c.text), c.number) << '"' << c.text << '"';
    }
    // NaN differs from itself, so it cannot be compared through the table.
    const auto nan = readNumber("nan");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
    EXPECT_TRUE(readNumber("-NaN(x1)").has_value());
}

TEST(FieldValueForms, FormatNumberGivesIntegersBelow1e15AsDigitsAndTheRestShortest) {
    struct Case {
        double value;
        const char* text;
    };
    // 999999999999999 is the last integer written as plain digits; 1e15 already takes the exponent
    // form. Negative zero loses its sign.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {7.0, "7"},
        {-42.0, "-42"},
        {999'999'999'999'999.0, "999999999999999"},
        {1e15, "1e+15"},
        {-1e15, "-1e+15"},
        {0.1, "0.1"},
        {-122.41666666666667, "-122.41666666666667"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatNumber(c.value), c.text) << c.value;
    }
    EXPECT_EQ(formatNumber(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(FieldValueForms, TextAndNumberFormsOfEveryKindOfValue) {
    struct Case {
        v1::FieldValue value;
        std::string text;
        std::optional<double> number;
    };
    // Takes a generic lambda that sets one member, so that a table row can build its value in
    // place.
    const auto make = [](auto set) {
        v1::FieldValue v;
        set(v);
        return v;
    };
    // An integer's text keeps digits its number cannot: doubles near 1e18 are 128 apart, so
    // 1000000000000000001 becomes 1e18. Text has a number when it reads as one in full, flags and
    // bytes have none, and an unset value gives the same empty text as empty bytes.
    const Case cases[] = {
        {make([](auto& v) { v.set_text("NW 10"); }), "NW 10", std::nullopt},
        {make([](auto& v) { v.set_text("3.5"); }), "3.5", 3.5},
        {make([](auto& v) { v.set_integer(-12); }), "-12", -12.0},
        {make([](auto& v) { v.set_integer(std::numeric_limits<std::int64_t>::min()); }),
         "-9223372036854775808", -9223372036854775808.0},
        {make([](auto& v) { v.set_integer(1'000'000'000'000'000'001); }), "1000000000000000001", 1e18},
        {make([](auto& v) { v.set_number(2.25); }), "2.25", 2.25},
        {make([](auto& v) { v.set_flag(true); }), "true", std::nullopt},
        {make([](auto& v) { v.set_flag(false); }), "false", std::nullopt},
        {make([](auto& v) { v.set_data(std::string("\x0A\xFF", 2)); }), "0aff", std::nullopt},
        {make([](auto& v) { v.set_data(""); }), "", std::nullopt},
        {v1::FieldValue{}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textForm(c.value), c.text) << c.value.ShortDebugString();
        EXPECT_EQ(numberForm(c.value), c.number) << c.value.ShortDebugString();
    }
}

} // namespace
} // namespace corvane::server
