#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Command.hpp"
#include "pkg/bandplan/Band.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

std::unique_ptr<Command> newPresetsCommand(App& app);
std::unique_ptr<Command> newBandsCommand(App& app);

// "usb/lsb" for a band whose mode follows the frequency, else the mode's name.
std::string bandModeName(const bandplan::Band& band);
// "amateur radio", "broadcast", "GMRS and MURS" or "other services".
std::string bandFamily(const bandplan::Band& band);
nlohmann::ordered_json bandRow(const bandplan::Band& band);

struct RowGroups {
    std::vector<size_t> order;       // the rows, grouped in order of first appearance
    std::vector<std::string> labels; // one per output row: the key on a group's first row
};
RowGroups groupRows(const std::vector<std::string>& keys);

MaybeError printPresetTable(App& app, const std::vector<bandplan::Preset>& presets);
MaybeError printBandTable(App& app, const std::vector<bandplan::Band>& bands);
MaybeError printPlanTable(App& app, const std::vector<bandplan::Channel>& plan);
MaybeError runBandLookup(App& app, const std::string& arg);
MaybeError printBandAnswer(App& app, uint64_t hz, const std::optional<bandplan::Band>& band,
                           const std::string& reason, bool wholeBand);

} // namespace corvane::tools::cli
