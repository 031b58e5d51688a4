#pragma once

#include <string>

namespace corvane::v1 {
class DecodeRecord;
} // namespace corvane::v1

namespace corvane::server {

// The record as the webhook and the shell hook receive it: protobuf's JSON mapping with default
// options (lower camel case, 64-bit integers as strings, NaN as "NaN"); "{}" when it cannot be
// encoded.
std::string recordJson(const v1::DecodeRecord& record);

// The desktop notification's title: "Corvane: <protocol>", or "Corvane" without a protocol.
std::string notificationTitle(const v1::DecodeRecord& record);

// The desktop notification's body: the device and the kind, each when present, joined by a space;
// the record id when both are empty. '&', '<' and '>' are escaped, since notification servers may
// render the body as markup.
std::string notificationBody(const v1::DecodeRecord& record);

// `text` without its NUL bytes: an environment string would end at the first.
std::string withoutNuls(std::string text);

} // namespace corvane::server
