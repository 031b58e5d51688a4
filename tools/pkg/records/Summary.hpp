#pragma once

#include <corvane/v1/decode.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::tools::records {

namespace v1 = corvane::v1;

// One line on what a decoded record says: a position with course and speed, a weather report, a
// message, a telemetry frame or plain text. An absent record gives "".
std::string Summary(const v1::DecodeRecord* record);
inline std::string Summary(const v1::DecodeRecord& record) {
    return Summary(&record);
}

// "47.6062N 122.3321W"; "" for an absent position.
std::string FormatPosition(const v1::Position* position);

// The text value; "" for any other variant or an absent value.
std::string Text(const v1::FieldValue* value);
// An integer as floating point, or a number; none for any other variant.
std::optional<double> Number(const v1::FieldValue* value);
// An integer, or a number that is whole and inside int64 (truncated); none otherwise.
std::optional<int64_t> Integer(const v1::FieldValue* value);

// The record's field of that key; nullptr when it has none.
const v1::FieldValue* Field(const v1::DecodeRecord& record, std::string_view key);

// The raw bytes as UTF-8 without invalid sequences, U+FFFD and controls other than tab, trimmed
// of Unicode white space.
std::string RawText(std::string_view raw);

} // namespace corvane::tools::records
