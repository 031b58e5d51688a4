/*
 * Loads kept records into a table of heard entities and shows that table as text or as JSON.
 * seedTrack runs the query and feeds the table; renderTrack and entitySnapshot then read it
 * without changing it, and both count recent hearings through heardSlices. Each of those two reads
 * the clock once at the start, so its ages and slices agree across rows. trackSilence and
 * runningDecodeJob are separate lookups that turn a failed listing into a fallback rather than an
 * error.
 */
#include "internal/cli/TrackTable.hpp"

#include "internal/cli/Ages.hpp"
#include "internal/cli/Charts.hpp"
#include "internal/cli/Output.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/records/Summary.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace corvane::tools::cli {

namespace {

namespace v1 = corvane::v1;

constexpr auto kDefaultSilence = std::chrono::minutes(30);

WallTime tableNow(const records::Table& table) {
    return table.Now ? table.Now() : std::chrono::system_clock::now();
}

// The scale is fixed, not relative to the busiest slice, so rows can be compared: 4 hearings give
// 0.5, and 8 or more fill the slice at 1.0.
std::string heardCell(const ui::Style& style, const std::array<int, 8>& counts) {
    std::vector<double> fracs;
    for (int n : counts) {
        fracs.push_back(std::min(1.0, n / 8.0));
    }
    return sparkline(style, fracs);
}

} // namespace

std::chrono::nanoseconds trackSilence(const Context& ctx, Client& client, const std::string& protocol) {
    auto list = client.ListDecoders(ctx);
    if (list.ok()) {
        for (const v1::DecoderManifest& m : list->decoders()) {
            // A manifest with 0 counts as naming no silence, so the search goes on and ends at the
            // default.
            if (m.name() == protocol && m.entity_silence_s() != 0) {
                return std::chrono::seconds(m.entity_silence_s());
            }
        }
    }
    return kDefaultSilence;
}

std::optional<v1::Job> runningDecodeJob(const Context& ctx, Client& client, const std::string& protocol) {
    auto jobs = client.ListJobs(ctx);
    if (!jobs.ok()) {
        return std::nullopt;
    }
    for (const v1::Job& j : *jobs) {
        if (j.has_decode() && j.decode().decoder() == protocol &&
            (j.state() == v1::RUNNING || j.state() == v1::DEGRADED)) {
            return j;
        }
    }
    return std::nullopt;
}

MaybeError seedTrack(const Context& ctx, Client& client, records::Table& table, const std::string& protocol,
                     std::chrono::nanoseconds since) {
    if (since <= std::chrono::nanoseconds::zero()) {
        return std::nullopt;
    }
    v1::RecordQuery q;
    q.set_protocol(protocol);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    q.set_since_ns((std::chrono::duration_cast<std::chrono::nanoseconds>(now) - since).count());
    auto page = client.QueryRecords(ctx, q);
    if (!page.ok()) {
        return page.error();
    }
    for (const v1::RecordAnchor& a : page->anchors()) {
        table.Anchor(a);
    }
    // Walked backwards because the page holds the newest record first, while the table is to be
    // fed oldest first.
    for (int i = page->records_size() - 1; i >= 0; --i) {
        table.Apply(page->records(i));
    }
    return std::nullopt;
}

std::array<int, 8> heardSlices(const records::Entity& entity, WallTime now, std::chrono::nanoseconds window) {
    std::array<int, 8> counts{};
    // Without this the division by w below could be by zero.
    if (window <= std::chrono::nanoseconds::zero()) {
        return counts;
    }
    const double w = std::chrono::duration<double>(window).count();
    for (WallTime t : entity.HeardSince(now - window)) {
        // Seconds from the start of the window. With an 80 s window, a hearing 25 s ago is at 55,
        // and floor(55 / 80 * 8) puts it in slice 5. One heard exactly now comes out at 8, so min
        // holds it, and any later time, in slice 7.
        const double position = w - std::chrono::duration<double>(now - t).count();
        // A negative position would become a huge index once cast to size_t.
        if (position < 0) {
            continue;
        }
        counts[static_cast<size_t>(std::min(7.0, std::floor(position / w * 8)))]++;
    }
    return counts;
}

std::string renderTrack(const ui::Style& style, const records::Table& table,
                        std::chrono::nanoseconds window) {
    const WallTime now = tableNow(table);
    std::vector<column> cols{makeColumn("DEVICE", 8),
                             makeColumn("LAST HEARD"),
                             makeColumn("SEEN", 0, 0, false, true),
                             makeColumn("HEARD (" + ageWord(window) + ")", 0, 3),
                             makeColumn("POSITION", 10, 2, true),
                             makeColumn("LAST", 16, 1)};
    const auto rows = table.Rows();
    for (const records::Entity* e : rows) {
        cols[0].cells.push_back(e->DeviceID);
        cols[1].cells.push_back(
            ageWord(std::chrono::duration_cast<std::chrono::nanoseconds>(now - e->LastHeard)));
        cols[2].cells.push_back(std::to_string(e->Count));
        cols[3].cells.push_back(heardCell(style, heardSlices(*e, now, window)));
        cols[4].cells.push_back(e->Position ? records::FormatPosition(&*e->Position) : style.glyphs().Absent);
        cols[5].cells.push_back(e->Summary.empty() ? style.glyphs().Absent : e->Summary);
    }
    std::ostringstream out;
    (void)printColumns(out, style, std::move(cols));
    // The header has been printed by now; this line stands in for the rows.
    if (rows.empty()) {
        out << style.Muted("(nothing heard yet)") << "\n";
    }
    return out.str();
}

nlohmann::ordered_json entitySnapshot(const records::Table& table, std::chrono::nanoseconds window) {
    const WallTime now = tableNow(table);
    // An explicit array, so an empty table yields [] and not null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const records::Entity* e : table.Rows()) {
        nlohmann::ordered_json row;
        row["device_id"] = e->DeviceID;
        row["protocol"] = e->Protocol;
        row["kind"] = e->Kind;
        row["summary"] = e->Summary;
        row["seen"] = e->Count;
        row["age_s"] = std::chrono::duration<double>(now - e->LastHeard).count();
        // An entity without a last record also reports 0, so 0 does not prove a sample index.
        row["last_sample_index"] = e->LastSeen ? e->LastSeen->sample_index() : uint64_t{0};
        if (e->Position) {
            row["position"] = {{"latitude", e->Position->latitude()},
                               {"longitude", e->Position->longitude()}};
        } else {
            row["position"] = nullptr;
        }
        const auto slices = heardSlices(*e, now, window);
        row["heard_slices"] = std::vector<int>(slices.begin(), slices.end());
        list.push_back(std::move(row));
    }
    nlohmann::ordered_json out;
    out["entities"] = std::move(list);
    return out;
}

} // namespace corvane::tools::cli
