#pragma once

#include "pkg/corvane/WallTime.hpp"
#include "pkg/records/HeardTimes.hpp"
#include "pkg/records/Registry.hpp"

#include <corvane/v1/decode.pb.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::records {

// The most heard times an entity keeps; the newest are kept.
inline constexpr size_t kHeardLimit = 1024;

// One transmitter of a live table.
struct Entity {
    std::string DeviceID;
    std::string Protocol;
    std::string Kind;
    std::string Summary;
    std::map<std::string, v1::FieldValue> Fields; // every field reported, the latest value of each
    std::optional<v1::Position> Position;
    std::optional<v1::SampleTime> FirstSeen, LastSeen;
    MaybeWall FirstWall, LastWall;
    WallTime FirstHeard, LastHeard; // the table's clock when records were applied
    int Count = 0;
    HeardTimes Heard{kHeardLimit}; // oldest first

    // The heard times at or after the cutoff.
    std::vector<WallTime> HeardSince(WallTime cutoff) const;
};

// The transmitters a running decode job is hearing. One task uses a table.
class Table {
public:
    // The table's clock; the system clock when absent.
    std::function<WallTime()> Now;

    // Files the anchor under its capture, replacing an earlier one; an empty one is ignored.
    void Anchor(const v1::RecordAnchor& anchor);
    // The entity updated; nullptr for a record without device_id.
    const Entity* Apply(const v1::DecodeRecord& record);
    // Removes the entities silent longer than silence; the others keep only the heard times
    // inside it. A silence of zero or less changes nothing.
    int Expire(WallTime now, std::chrono::nanoseconds silence);
    // Latest heard first; equal times by device id.
    std::vector<const Entity*> Rows() const;
    size_t Len() const { return entities_.size(); }

private:
    WallTime now() const;
    MaybeWall wall(const v1::DecodeRecord& record) const;

    std::map<std::string, Entity> entities_;
    std::map<std::string, v1::CaptureAnchor> anchors_;
};

Table NewTable();

} // namespace corvane::tools::records
