#pragma once

#include "pkg/corvane/WallTime.hpp"

#include <corvane/v1/decode.pb.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::records {

namespace v1 = corvane::v1;

// A wall time that may be unknown; unknown sorts as the oldest.
using MaybeWall = std::optional<WallTime>;

// One transmitter of a stored page of records.
struct Device {
    std::string DeviceID;
    std::string Protocol; // of the first record that named one
    std::string Kind;     // of the latest record by wall time
    std::string Summary;  // of that record
    std::optional<v1::SampleTime> FirstSeen, LastSeen;
    MaybeWall FirstWall, LastWall;
    int Count = 0;
};

// The transmitters a page of records heard, folded in any order. One task uses a registry.
class Registry {
public:
    // An absent anchor is ignored.
    void Anchor(const v1::RecordAnchor& anchor);
    // The device updated; nullptr for a record without device_id.
    const Device* Apply(const v1::DecodeRecord& record);
    // Latest wall time first; equal times (unknown ones too) by device id.
    std::vector<const Device*> Rows() const;
    size_t Len() const { return devices_.size(); }

private:
    std::map<std::string, Device> devices_;
    google::protobuf::RepeatedPtrField<v1::RecordAnchor> anchors_;
};

Registry NewRegistry();

// Orders wall times with unknown as the oldest: true when a is later than b.
bool Later(const MaybeWall& a, const MaybeWall& b);

} // namespace corvane::tools::records
