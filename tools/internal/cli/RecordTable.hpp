#pragma once

#include "internal/cli/App.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/decode.pb.h>

#include <chrono>
#include <string>
#include <string_view>

namespace corvane::tools::cli {

// "LAT,LON" as a position; the limits themselves are on the globe.
Result<corvane::v1::Position> parseLatLon(std::string_view text);
// A number with its unit (km, nm, mi or m, tried in that order) in metres, above 0.
Result<double> parseDistance(std::string_view text);

// The TIME cell: a bare clock within 20 hours of now (or ahead of it), else month, day and clock;
// "-" for a record the anchors cannot date.
std::string recordTime(const corvane::v1::DecodeRecord& record,
                       const google::protobuf::RepeatedPtrField<corvane::v1::RecordAnchor>& anchors,
                       std::chrono::system_clock::time_point now);
// The OVER cell: "part/over" of the record's clip; empty without a part.
std::string clipCell(const corvane::v1::DecodeRecord& record);
// The records table of a page on standard output, newest first as the daemon sent them, with the
// empty-page line there or the truncation note on standard error.
MaybeError printRecordTable(const App& app, const corvane::v1::RecordPage* page);

} // namespace corvane::tools::cli
