/*
 * Applies the haversine formula in double precision, after turning degrees into radians.
 */
#include "CorvaneServer/Decoders/Haversine.hpp"

#include <cmath>
#include <numbers>

#include "corvane/v1/decode.pb.h"

namespace corvane::server {

double haversineMetres(const v1::Position& a, const v1::Position& b) {
    constexpr double radians = std::numbers::pi / 180.0;
    const double phi1 = a.latitude() * radians;
    const double phi2 = b.latitude() * radians;
    const double dPhi = (b.latitude() - a.latitude()) * radians;
    const double dLambda = (b.longitude() - a.longitude()) * radians;
    const double sPhi = std::sin(dPhi / 2);
    const double sLambda = std::sin(dLambda / 2);
    // h runs from 0 for the same point to 1 for opposite ones. The atan2 gives half the central
    // angle, so the factor is the sphere's diameter.
    const double h = sPhi * sPhi + std::cos(phi1) * std::cos(phi2) * sLambda * sLambda;
    return 12'742'000.0 * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

} // namespace corvane::server
