#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

#include "CorvaneServer/Mapping/CaptureMeta.hpp"
#include "CorvaneServer/Mapping/RPCError.hpp"
#include "EngineCore/Capture/CaptureSnapshot.hpp"
#include "EngineCore/Channels/ChannelState.hpp"
#include "EngineCore/DemodMode.hpp"
#include "EngineCore/DeviceDescriptor.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/FeatureValue.hpp"
#include "EngineCore/GainMode.hpp"
#include "EngineCore/GainState.hpp"
#include "EngineCore/Identifiers.hpp"
#include "corvane/v1/common.pb.h"
#include "corvane/v1/control.pb.h"

// The one translation between engine values and corvane.v1 messages. Stateless; every function may be
// called from any thread and allocates only its result.
namespace corvane::server::ProtoMapping {

// Longest message and target, in bytes, that a failed call carries (in its status text and its
// trailer), so the response metadata stays well inside the 8 KiB that gRPC clients accept.
inline constexpr std::size_t maxErrorTextBytes = 1024;

// The gRPC status of an EngineError code text; INTERNAL for a text that is none of the 30 codes.
grpc::StatusCode statusCode(std::string_view code) noexcept;

// Status "<code>: <message>" and the ErrorDetail trailer, message and target cut to
// maxErrorTextBytes on a UTF-8 character boundary.
RPCError rpcError(const engine::EngineError& error);
// The form for a handler's catch: an EngineError as above, an RPCError unchanged, anything else as
// INTERNAL with its description.
RPCError rpcError(const std::exception& error);
RPCError rpcError(std::exception_ptr error);

// Wire mode to engine mode: none for DEMOD_MODE_UNSPECIFIED and any number the schema does not name.
std::optional<engine::DemodMode> demodMode(corvane::v1::DemodMode mode) noexcept;
// Engine mode to wire mode: AM ... RAW_IQ.
corvane::v1::DemodMode demodMode(engine::DemodMode mode) noexcept;

corvane::v1::DeviceState deviceState(engine::DeviceState state) noexcept;
// cu8 and cs8 both report CS8; f32 is not complex IQ and reports SAMPLE_FORMAT_UNSPECIFIED.
corvane::v1::SampleFormat sampleFormat(engine::SampleFormat format) noexcept;
corvane::v1::FeatureValue featureValue(const engine::FeatureValue& value);
corvane::v1::GainElement gainElement(const engine::GainElement& element);
// Automatic gain reports db 0 and auto true.
corvane::v1::GainState gainState(const engine::GainState& state);
corvane::v1::CaptureAnchor anchor(const engine::CaptureID& captureID, const engine::CaptureAnchor& anchor);

corvane::v1::DeviceDescriptor descriptor(const engine::DeviceDescriptor& device);

// Never CAPTURE_STATE_UNSPECIFIED: the session sets that itself on a removed capture's last event.
corvane::v1::Capture capture(const engine::CaptureID& id, const engine::DeviceID& deviceID,
                             const engine::CaptureSnapshot& snapshot, const CaptureMeta& meta);

// Rules the session's channel and sink builders share.
corvane::v1::GainMode gainMode(engine::GainMode mode) noexcept;
// CHANNEL_STATE_UNSPECIFIED is left to the event of a removed channel.
corvane::v1::ChannelState channelState(engine::ChannelState state) noexcept;
// No source while the squelch is off (NaN level); else AUTO when the level came from an automatic
// write, MANUAL otherwise.
corvane::v1::SquelchSource squelchSource(double squelchDB, bool squelchAuto) noexcept;
// 0 stands for none.
std::uint64_t requiredHz(std::optional<std::uint64_t> hz) noexcept;
// An attached sink; SINK_STATE_UNSPECIFIED is left to the event of a removed sink.
inline constexpr corvane::v1::SinkState attachedSinkState = corvane::v1::SINK_ACTIVE;

} // namespace corvane::server::ProtoMapping
