#include "pkg/records/Table.hpp"

#include "pkg/records/Summary.hpp"

#include <algorithm>

namespace corvane::tools::records {

std::vector<WallTime> Entity::HeardSince(WallTime cutoff) const {
    auto first = std::lower_bound(Heard.begin(), Heard.end(), cutoff);
    return std::vector<WallTime>(first, Heard.end());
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
    for (const auto& [key, value] : record.fields()) {
        e.Fields[key] = value;
    }
    if (record.has_position()) {
        e.Position = record.position();
    }
    e.Kind = record.kind();
    e.Summary = Summary(record);
    e.LastSeen = record.has_time() ? std::optional<v1::SampleTime>(record.time()) : std::nullopt;
    if (w) {
        e.LastWall = w;
    }
    e.LastHeard = t;
    ++e.Count;
    e.Heard.push_back(t);
    while (e.Heard.size() > kHeardLimit) {
        e.Heard.pop_front();
    }
    return &e;
}

int Table::Expire(WallTime now, std::chrono::nanoseconds silence) {
    if (silence <= std::chrono::nanoseconds::zero()) {
        return 0;
    }
    const WallTime cutoff = now - std::chrono::duration_cast<WallTime::duration>(silence);
    int removed = 0;
    for (auto it = entities_.begin(); it != entities_.end();) {
        if (now - it->second.LastHeard > silence) {
            it = entities_.erase(it);
            ++removed;
            continue;
        }
        std::deque<WallTime>& heard = it->second.Heard;
        heard.erase(heard.begin(), std::lower_bound(heard.begin(), heard.end(), cutoff));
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
