#pragma once

#include "pkg/bandplan/Band.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace corvane::tools::bandplan {

// A copy of the preset table: every plan channel, CB first (187 entries).
std::vector<Preset> Presets();
const std::vector<Preset>& presetTable();

// The preset of one channel of a band's plan.
Preset PresetOf(const Channel& channel, const Band& band);
// A preset by its name or an alias; bare numbers never name a preset.
Result<Preset> ResolvePreset(std::string_view name);
// A channel of the band's plan (its own or its group's) by name or alias; none when not found.
std::optional<Preset> ResolvePlanChannel(std::string_view name, const Band& band);

std::vector<std::string> nearestPresetNames(std::string_view input);

} // namespace corvane::tools::bandplan
