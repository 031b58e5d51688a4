/*
 * Keeps the live state of each transmitter as records arrive. Apply() stamps a record with the
 * table's clock and merges it into its entity, Expire() removes entities by that stamp, and Rows()
 * sorts by it; the wall time worked out from anchors is only stored alongside. Pointers from
 * Apply() and Rows() are good until Expire() removes their entity.
 */
#include "pkg/records/Table.hpp"

#include "pkg/records/Summary.hpp"

#include <google/protobuf/io/coded_stream.h>

#include <algorithm>
#include <cmath>

namespace corvane::tools::records {

namespace {

// A value's encoded size without unknown fields (each field number takes one byte of tag).
size_t knownSize(const v1::FieldValue& v) {
    using google::protobuf::io::CodedOutputStream;
    // The text "hi" takes 1 tag + 1 length + 2 bytes = 4. These sums have to follow the message
    // definition: a field number above 15 would need a longer tag, and sameValue() would stop
    // matching.
    switch (v.value_case()) {
    case v1::FieldValue::kText:
        return 1 + CodedOutputStream::VarintSize64(v.text().size()) + v.text().size();
    case v1::FieldValue::kInteger:
        return 1 + CodedOutputStream::VarintSize64(static_cast<uint64_t>(v.integer()));
    case v1::FieldValue::kNumber:
        return 9;
    case v1::FieldValue::kFlag:
        return 2;
    case v1::FieldValue::kData:
        return 1 + CodedOutputStream::VarintSize64(v.data().size()) + v.data().size();
    default:
        return 0;
    }
}

// Most records repeat most of what their station said last time; copying a text field would free
// and allocate its string again. Values with unknown fields are never taken as the same.
bool sameValue(const v1::FieldValue& a, const v1::FieldValue& b) {
    if (a.value_case() != b.value_case()) {
        return false;
    }
    bool same = false;
    switch (a.value_case()) {
    case v1::FieldValue::kText:
        same = a.text() == b.text();
        break;
    case v1::FieldValue::kNumber:
        // 0.0 == -0.0 holds, so the sign is compared apart. NaN equals nothing and is copied each
        // time.
        same = a.number() == b.number() && std::signbit(a.number()) == std::signbit(b.number());
        break;
    case v1::FieldValue::kInteger:
        same = a.integer() == b.integer();
        break;
    case v1::FieldValue::kFlag:
        same = a.flag() == b.flag();
        break;
    case v1::FieldValue::kData:
        same = a.data() == b.data();
        break;
    default:
        break;
    }
    // Unknown fields make the encoded size exceed the known one. The sizes are measured last, only
    // for values that already match.
    return same && a.ByteSizeLong() == knownSize(a) && b.ByteSizeLong() == knownSize(b);
}

} // namespace

std::vector<WallTime> Entity::HeardSince(WallTime cutoff) const {
    return Heard.since(cutoff);
}

Table NewTable() {
    return Table();
}

WallTime Table::now() const {
    return Now ? Now() : std::chrono::system_clock::now();
}

MaybeWall Table::wall(const v1::DecodeRecord& record) const {
    if (!record.has_time()) {
        return std::nullopt;
    }
    // The result is stored in the entity and not worked out again, so an anchor filed later does
    // not date records already applied.
    const auto it = anchors_.find(record.time().capture_id());
    if (it == anchors_.end()) {
        return std::nullopt;
    }
    return AnchorWallTime(&it->second, record.time().sample_index());
}

void Table::Anchor(const v1::RecordAnchor& anchor) {
    if (!anchor.has_anchor() || anchor.anchor().capture_id().empty()) {
        return;
    }
    anchors_[anchor.anchor().capture_id()] = anchor.anchor();
}

const Entity* Table::Apply(const v1::DecodeRecord& record) {
    if (record.device_id().empty()) {
        return nullptr;
    }
    const WallTime t = now();
    const MaybeWall w = wall(record);
    auto [it, fresh] = entities_.try_emplace(record.device_id());
    Entity& e = it->second;
    if (fresh) {
        e.DeviceID = record.device_id();
        e.Protocol = record.protocol();
        e.FirstHeard = t;
        if (record.has_time()) {
            e.FirstSeen = record.time();
        }
        e.FirstWall = w;
    }
    if (e.Protocol.empty()) {
        e.Protocol = record.protocol();
    }
    // Fields merge by key, so one that this record leaves out keeps its earlier value. A new key
    // starts as an unset value, which sameValue() reports as different.
    for (const auto& [key, value] : record.fields()) {
        v1::FieldValue& held = e.Fields[key];
        if (!sameValue(held, value)) {
            held = value;
        }
    }
    if (record.has_position()) {
        e.Position = record.position();
    }
    // Kind, summary and LastSeen follow arrival, even when this record's sample time is earlier
    // than the last one's.
    e.Kind = record.kind();
    e.Summary = Summary(record);
    if (!record.has_time()) {
        e.LastSeen.reset();
    } else if (e.LastSeen) {
        *e.LastSeen = record.time(); // reuses the capture id's storage
    } else {
        e.LastSeen = record.time();
    }
    // An undated record leaves the last known wall time, so LastWall may belong to an earlier
    // record than LastSeen.
    if (w) {
        e.LastWall = w;
    }
    e.LastHeard = t;
    ++e.Count;
    e.Heard.push(t);
    return &e;
}

int Table::Expire(WallTime now, std::chrono::nanoseconds silence) {
    if (silence <= std::chrono::nanoseconds::zero()) {
        return 0;
    }
    // With now at 100 s and a silence of 50 s the cutoff is 50 s. An entity last heard at exactly
    // 50 s stays, and dropBefore() keeps that time too.
    const WallTime cutoff = now - std::chrono::duration_cast<WallTime::duration>(silence);
    int removed = 0;
    for (auto it = entities_.begin(); it != entities_.end();) {
        if (now - it->second.LastHeard > silence) {
            // erase() returns the next entry; advancing the erased iterator would be undefined.
            it = entities_.erase(it);
            ++removed;
            continue;
        }
        it->second.Heard.dropBefore(cutoff);
        ++it;
    }
    return removed;
}

std::vector<const Entity*> Table::Rows() const {
    std::vector<const Entity*> rows;
    rows.reserve(entities_.size());
    for (const auto& [id, e] : entities_) {
        rows.push_back(&e);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Entity* a, const Entity* b) { return a->LastHeard > b->LastHeard; });
    return rows;
}

} // namespace corvane::tools::records
