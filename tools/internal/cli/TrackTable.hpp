#pragma once

#include "internal/ui/Style.hpp"
#include "pkg/corvane/base/Context.hpp"
#include "pkg/records/Table.hpp"

#include <corvane/v1/jobs.pb.h>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace corvane::tools {
class Client;
}

namespace corvane::tools::cli {

// The decoder's entity_silence_s, else 30 minutes (also when the decoders cannot be listed).
std::chrono::nanoseconds trackSilence(const Context& ctx, Client& client, const std::string& protocol);
// The first RUNNING or DEGRADED decode job of the protocol; none when there is none or the jobs
// cannot be listed.
std::optional<corvane::v1::Job> runningDecodeJob(const Context& ctx, Client& client,
                                                 const std::string& protocol);
// Folds the protocol's kept records of the last `since` into the table, oldest first, with their
// anchors; nothing for a since of 0.
MaybeError seedTrack(const Context& ctx, Client& client, records::Table& table, const std::string& protocol,
                     std::chrono::nanoseconds since);

// Hearings per eighth of the window ending now, oldest eighth first.
std::array<int, 8> heardSlices(const records::Entity& entity, WallTime now, std::chrono::nanoseconds window);
// The track table of the entities, most recently heard first; the style's width 0 never narrows it.
std::string renderTrack(const ui::Style& style, const records::Table& table, std::chrono::nanoseconds window);
// {"entities": [...]} with each row's keys in order.
nlohmann::ordered_json entitySnapshot(const records::Table& table, std::chrono::nanoseconds window);

} // namespace corvane::tools::cli
