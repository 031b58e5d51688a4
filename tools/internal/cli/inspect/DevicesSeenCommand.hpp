#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "pkg/corvane/base/Context.hpp"
#include "pkg/labels/Store.hpp"
#include "pkg/records/Registry.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace corvane::tools {
class Client;
}

namespace corvane::tools::cli {

using LabelMap = std::map<std::string, labels::Label>;

// The most pages devices-seen asks for when the daemon says there is more.
inline constexpr int kDevicesSeenPages = 100;

// What the kept records heard, folded across pages: the daemon answers the newest records only, so
// each truncated page is followed by one that ends just after the oldest time folded so far.
struct DevicesFold {
    records::Registry registry;
    size_t applied = 0;   // distinct records folded
    bool complete = true; // false when the oldest records could not be reached
};
Result<DevicesFold> foldKeptRecords(const Context& ctx, Client& client, const std::string& protocol,
                                    std::chrono::nanoseconds since, WallTime now);

// With quiet above 0: the rows last heard longer ago than quiet; a row without a last time never.
std::vector<const records::Device*> selectDevices(const std::vector<const records::Device*>& rows,
                                                  std::chrono::nanoseconds quiet, WallTime now);
// ageWord of now minus the time; "-" when the time is unknown.
std::string deviceAge(const records::MaybeWall& time, WallTime now);
// The --json object {"devices": [...]} with its keys in order.
nlohmann::ordered_json devicesSnapshot(const std::vector<const records::Device*>& rows,
                                       const LabelMap& labels, WallTime now);
MaybeError printDevicesTable(const App& app, const std::vector<const records::Device*>& rows,
                             const LabelMap& labels, WallTime now, bool quiet);
MaybeError runDevicesSeen(const Context& ctx, App& app, const std::string& protocol,
                          std::chrono::nanoseconds since, std::chrono::nanoseconds quietSince);

} // namespace corvane::tools::cli
