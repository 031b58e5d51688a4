#pragma once

#include "internal/cli/shell/tuning/GainWords.hpp"
#include "internal/cli/tune/ParamWrites.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::tools::cli {

// One set from the words to the printed result: the confirm line, the JSON event, or the refusal.
MaybeError runSet(const Context& ctx, VerbSession& vs, const std::string& param, const std::string& value,
                  const std::optional<v1::Channel>& channel, const std::optional<v1::Capture>& capture,
                  bool retune);

// "<label> was → now on <scope>": channel and capture as they were before the set; the snapshot is
// the one the wait updated.
std::string confirmLine(const ui::Style& style, const v1::GetStateResponse& snapshot,
                        const std::string& param, const std::vector<std::string>& stages,
                        const v1::Event& event, const std::optional<v1::Channel>& channel,
                        const std::optional<v1::Capture>& capture);
// The value a parameter shows and its label.
std::pair<std::string, std::string> setValue(const std::string& param, const std::vector<std::string>& stages,
                                             const GainElements& elements, const v1::Event& event,
                                             const v1::Channel* channel, const v1::Capture* capture,
                                             const v1::GetStateResponse* snapshot);
std::string setGainWords(const v1::Capture* capture, const std::vector<std::string>& stages,
                         const GainElements& elements);
std::string setScope(const ui::Style& style, const v1::GetStateResponse& snapshot, const std::string& param,
                     const std::vector<std::string>& stages, const v1::Channel* channel,
                     const v1::Capture* capture);

} // namespace corvane::tools::cli
