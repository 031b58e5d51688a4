/*
 * Folds a stored page of records into one row per device, whatever order they come in. Anchors
 * collect in a list, and Apply() dates a record with those held at that moment, so an anchor has
 * to be added before the records it dates. Rows() hands out pointers into the map, which stay good
 * while the registry lives, as no device is erased.
 */
#include "pkg/records/Registry.hpp"

#include "pkg/records/Summary.hpp"

#include <algorithm>

namespace corvane::tools::records {

namespace {

std::optional<v1::SampleTime> cloneTime(const v1::DecodeRecord& r) {
    if (!r.has_time()) {
        return std::nullopt;
    }
    return r.time();
}

} // namespace

bool Later(const MaybeWall& a, const MaybeWall& b) {
    if (!a) {
        return false;
    }
    return !b || *a > *b;
}

Registry NewRegistry() {
    return Registry();
}

void Registry::Anchor(const v1::RecordAnchor& anchor) {
    if (!anchor.has_anchor()) {
        return;
    }
    *anchors_.Add() = anchor;
}

const Device* Registry::Apply(const v1::DecodeRecord& record) {
    if (record.device_id().empty()) {
        return nullptr;
    }
    const MaybeWall wall = RecordWallTime(record, anchors_);
    auto [it, fresh] = devices_.try_emplace(record.device_id());
    Device& d = it->second;
    if (fresh) {
        d.DeviceID = record.device_id();
        d.Protocol = record.protocol();
        d.Kind = record.kind();
        d.Summary = Summary(record);
        d.FirstSeen = d.LastSeen = cloneTime(record);
        d.FirstWall = d.LastWall = wall;
        d.Count = 1;
        return &d;
    }
    ++d.Count;
    if (d.Protocol.empty()) {
        d.Protocol = record.protocol();
    }
    // An undated record has been counted, and may have supplied the protocol, but cannot be placed
    // in time.
    if (!wall) {
        return &d;
    }
    // The comparison is strict, so of two records with the same time the first applied keeps its
    // summary. A device first met undated takes its times from its first dated record.
    if (!d.LastWall || *wall > *d.LastWall) {
        d.LastWall = wall;
        d.LastSeen = cloneTime(record);
        d.Kind = record.kind();
        d.Summary = Summary(record);
    }
    if (!d.FirstWall || *wall < *d.FirstWall) {
        d.FirstWall = wall;
        d.FirstSeen = cloneTime(record);
    }
    return &d;
}

std::vector<const Device*> Registry::Rows() const {
    std::vector<const Device*> rows;
    rows.reserve(devices_.size());
    for (const auto& [id, d] : devices_) {
        rows.push_back(&d);
    }
    // The map is in id order already, so a stable sort by time keeps ids ascending among equals.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Device* a, const Device* b) { return Later(a->LastWall, b->LastWall); });
    return rows;
}

} // namespace corvane::tools::records
