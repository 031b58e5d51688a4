/*
 * Checks great-circle distances between positions against known values, then that altitude and
 * argument order leave the result unchanged.
 */
#include "CorvaneServer/Decoders/Haversine.hpp"

#include <gtest/gtest.h>

#include "corvane/v1/decode.pb.h"

namespace corvane::server {
namespace {

v1::Position at(double lat, double lon) {
    v1::Position p;
    p.set_latitude(lat);
    p.set_longitude(lon);
    return p;
}

TEST(Haversine, KnownDistances) {
    struct Case {
        v1::Position a, b;
        double metres;
        double tolerance;
    };
    // The figures fit a sphere of radius 6,371,000 m: pi times that is 20,015,086.8, and a 180th
    // of it is 111,194.93. The antimeridian pair differs by 359 in raw longitude but lies one
    // degree apart.
    const Case cases[] = {
        {at(0, 0), at(0, 0), 0.0, 1e-9},
        {at(0, 0), at(1, 0), 111'194.93, 0.01},          // one degree of a meridian
        {at(0, 179.5), at(0, -179.5), 111'194.93, 0.01}, // across the antimeridian
        {at(90, 0), at(-90, 0), 20'015'086.8, 0.1},      // pole to pole: half the circumference
        {at(51.5007, -0.1246), at(40.6892, -74.0445), 5'574'840.0, 100.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(haversineMetres(c.a, c.b), c.metres, c.tolerance)
            << c.a.ShortDebugString() << " to " << c.b.ShortDebugString();
}

TEST(Haversine, AltitudePlaysNoPartAndOrderDoesNot) {
    v1::Position high = at(45, 7);
    high.set_altitude_m(8000);
    // Allows a few units in the last place, not exact equality.
    EXPECT_DOUBLE_EQ(haversineMetres(high, at(46, 8)), haversineMetres(at(45, 7), at(46, 8)));
    EXPECT_DOUBLE_EQ(haversineMetres(at(46, 8), at(45, 7)), haversineMetres(at(45, 7), at(46, 8)));
}

} // namespace
} // namespace corvane::server
