#pragma once

namespace corvane::v1 {
class Position;
} // namespace corvane::v1

namespace corvane::server {

// Great-circle distance in metres between two positions in degrees, on a sphere of 6,371 km; the
// altitude plays no part. The record query and the record predicates share it.
double haversineMetres(const v1::Position& a, const v1::Position& b);

} // namespace corvane::server
