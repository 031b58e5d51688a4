#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "pkg/records/Table.hpp"

#include <corvane/v1/jobs.pb.h>

#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvane::tools {
class Client;
}

namespace corvane::tools::cli {

// How long a station may stay silent before its row goes: the decoder's entity_silence_s, else 30 min.
std::chrono::nanoseconds trackSilence(const Context& ctx, Client& client, const std::string& protocol);
// A running or degraded decode job of the protocol, to reuse rather than start a second.
std::optional<corvane::v1::Job> runningDecodeJob(const Context& ctx, Client& client,
                                                 const std::string& protocol);
// Folds the kept records newer than since, oldest first; a page the daemon cut short says so on
// standard error.
MaybeError seedTrack(const Context& ctx, const App& app, Client& client, records::Table& table,
                     const std::string& protocol, std::chrono::nanoseconds since);

// Hearings per eighth of the window, oldest eighth first.
std::array<int, 8> heardSlices(const records::Entity& e, WallTime now, std::chrono::nanoseconds window);
std::string heardCell(const ui::Style& style, const std::array<int, 8>& counts);
std::string renderTrack(const App& app, const records::Table& table, std::chrono::nanoseconds window);
// {"entities": [...]}.
nlohmann::ordered_json entitySnapshot(const records::Table& table, std::chrono::nanoseconds window);

} // namespace corvane::tools::cli
