#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/ui/Style.hpp"
#include "pkg/corvane/WallTime.hpp"

#include <corvane/v1/decode.pb.h>

#include <string>

namespace corvane::tools::cli {

// A wall time for a table, local: "15:04:05" when it is no more than 20 hours before now (or in the
// future), else "Jan 02 15:04" with an English month whatever the locale.
std::string localTableTime(WallTime t, WallTime now);

// The TIME cell: localTableTime of the record's wall time, "-" when its capture has no anchor.
std::string recordTime(const v1::DecodeRecord& record,
                       const google::protobuf::RepeatedPtrField<v1::RecordAnchor>& anchors, WallTime now);
// The OVER cell, "part/over", or "" when the record's clip names no part of a recording.
std::string clipCell(const v1::DecodeRecord& record);
// A speech record in one line: the time and "part P over N" muted, the words, the callsigns.
std::string overLine(const ui::Style& style, const std::string& timeText, const v1::DecodeRecord& record);

// The table of a page, newest first as the daemon sends it, and the notes under it. Nothing from
// the air reaches the terminal unsanitised.
void printRecordTable(const App& app, const v1::RecordPage* page, WallTime now);

} // namespace corvane::tools::cli
