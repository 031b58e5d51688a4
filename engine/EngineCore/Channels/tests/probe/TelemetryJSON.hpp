#pragma once

#include <nlohmann/json.hpp>

#include "EngineCore/Channels/ChannelTelemetry.hpp"

namespace corvane::engine::probe {

// One telemetry item as the probe prints it: "kind" ("meter", "squelch" or "subAudible"),
// "sampleIndex" and the item's fields; NaN readings print as null.
nlohmann::json telemetryJSON(const ChannelTelemetry& item);

} // namespace corvane::engine::probe
