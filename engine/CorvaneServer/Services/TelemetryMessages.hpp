#pragma once

#include <cstdint>

#include "EngineCore/Channels/ChannelTelemetry.hpp"
#include "EngineCore/DSP/Levels/CaptureLevelMeter.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/SampleTime.hpp"
#include "corvane/v1/control.pb.h"
#include "corvane/v1/telemetry.pb.h"

// The telemetry messages built from engine readings, without their seq. Stateless.
namespace corvane::server::TelemetryMessages {

// What the wire carries for an infinite level (either sign).
inline constexpr double infiniteLevelDBFS = -200.0;

// The level unchanged unless it is infinite.
double wireLevel(double dbfs) noexcept;

// METER, SQUELCH_TRANSITION or SUB_AUDIBLE.
corvane::v1::TelemetryType type(const engine::ChannelTelemetry& record) noexcept;

corvane::v1::TelemetryMsg channel(const engine::ChannelID& id, const engine::ChannelTelemetry& record);
corvane::v1::TelemetryMsg level(const engine::CaptureID& id, const engine::CaptureLevelReading& reading);
// sampleIndex: the capture's samples processed, 0 when it has gone.
corvane::v1::TelemetryMsg activity(const engine::CaptureID& id, std::uint64_t sampleIndex,
                                   const corvane::v1::CaptureActivity& activity);
corvane::v1::TelemetryMsg detection(const corvane::v1::Detection& detection, const engine::SampleTime& time);

} // namespace corvane::server::TelemetryMessages
