#pragma once

#include <corvane/v1/common.pb.h>
#include <corvane/v1/decode.pb.h>

#include <chrono>
#include <optional>

namespace corvane::tools {

namespace v1 = corvane::v1;

using WallTime = std::chrono::system_clock::time_point;

// The wall time of a capture sample by its anchor: none without an anchor or with rate 0.
std::optional<WallTime> AnchorWallTime(const v1::CaptureAnchor* anchor, uint64_t sampleIndex);

// The wall time of a decoded record by the latest anchor of its capture that applies from a
// sample at or before the record's; of equal ones the later in the list.
std::optional<WallTime> RecordWallTime(const v1::DecodeRecord& record,
                                       const google::protobuf::RepeatedPtrField<v1::RecordAnchor>& anchors);

} // namespace corvane::tools
