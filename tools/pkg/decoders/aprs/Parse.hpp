#pragma once

#include <optional>

namespace corvane::v1 {
class DecodeRecord;
} // namespace corvane::v1

namespace corvane::tools::ax25 {
struct Frame;
} // namespace corvane::tools::ax25

namespace corvane::tools::aprs {

// One AX.25 frame's APRS report as a record (protocol "aprs", time left to the caller); nothing
// for a frame that is not a UI frame with PID 0xF0. What it does not understand becomes kind
// "other" with the text as its comment. Units leave metric: km/h, metres, mm, degrees Celsius.
std::optional<v1::DecodeRecord> parse(const ax25::Frame& frame);

} // namespace corvane::tools::aprs
