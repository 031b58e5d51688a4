/*
 * Checks that the current time zone follows TZ, with the system's zone as the fallback, and that
 * looking up an unknown or empty name gives null.
 */
#include "common/TimeZones.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <string>

namespace {

namespace cc = corvane::common;

TEST(TimeZones, CurrentZoneFollowsTZ) {
    const char* saved = std::getenv("TZ");
    // A copy, because the pointer from getenv may go stale once setenv changes the variable.
    const std::string keep = saved ? saved : "";
    // /etc/localtime's zone, or UTC where a container has none.
    const date::time_zone* system = cc::timeZone("UTC");
    // current_zone throws when it cannot determine a zone; system then stays at UTC.
    try {
        system = date::current_zone();
    } catch (const std::exception&) {
    }
    const struct {
        const char* tz; // nullptr: unset
        // Compared by address, since the database holds one object per zone.
        const date::time_zone* zone;
    } cases[] = {
        {"America/New_York", cc::timeZone("America/New_York")},
        {":Australia/Lord_Howe", cc::timeZone("Australia/Lord_Howe")},
        {"Nowhere/Atlantis", system}, // unknown: the system's zone
        {"", system},
        {nullptr, system},
    };
    for (const auto& c : cases) {
        if (c.tz)
            setenv("TZ", c.tz, 1);
        else
            unsetenv("TZ");
        EXPECT_EQ(cc::currentTimeZone(), c.zone) << (c.tz ? c.tz : "unset");
    }
    // Tests the pointer rather than the copy, so an unset TZ is not turned into an empty one.
    if (saved)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    EXPECT_NE(cc::timeZone("America/New_York"), nullptr) << "tzdata is not installed";
    EXPECT_EQ(cc::timeZone("Nowhere/Atlantis"), nullptr);
    EXPECT_EQ(cc::timeZone(""), nullptr);
}

} // namespace
