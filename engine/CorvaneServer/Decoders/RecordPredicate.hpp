#pragma once

namespace corvane::v1 {
class DecodeRecord;
class FieldTest;
class GeoTest;
class Predicate;
} // namespace corvane::v1

namespace corvane::server {

// Whether a decoded record passes a job's predicate: every clause in order, the first false one
// ending the test; a clause without a test passes, and so does an empty predicate. Never fails:
// whatever cannot be evaluated (unknown names or operators, missing values) is false.
bool matches(const v1::DecodeRecord& record, const v1::Predicate& predicate);

// One comparison of a named record value ("protocol", "device_id", "kind", "record_id",
// "position.latitude", "position.longitude", "position.altitude_m", else a key of `fields`).
bool matches(const v1::DecodeRecord& record, const v1::FieldTest& test);

// Whether the record's position lies within the radius of the centre; no position, or a radius
// not above 0, fails.
bool matches(const v1::DecodeRecord& record, const v1::GeoTest& test);

} // namespace corvane::server
