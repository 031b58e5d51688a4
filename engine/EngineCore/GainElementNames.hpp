#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/GainElement.hpp"

namespace corvane::engine {

// The radio's own spelling of a requested gain element: the first element whose name equals `name`
// ignoring ASCII case; `name` unchanged when none does. An empty name means the first element (empty
// when the radio has none).
std::string resolvedGainElement(std::string_view name, const std::vector<GainElement>& elements);

// GAIN_ELEMENT_UNKNOWN for `name`, listing the elements the radio does have.
EngineError unknownGainElement(std::string_view name, const std::vector<GainElement>& elements,
                               std::string_view target);

} // namespace corvane::engine
