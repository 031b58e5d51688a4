/*
 * Translates engine values and errors into the protobuf messages and gRPC statuses that clients
 * receive. The functions keep no state, and the larger messages are put together from the smaller
 * mappings: a capture uses the anchor and gain mappings, a device descriptor those for state,
 * format, gain elements and features. Errors of unknown type are narrowed step by step, from
 * exception pointer to exception to EngineError, and the last step builds the status, its text and
 * the detail. Demodulation modes are mapped in both directions.
 */
#include "CorvaneServer/Mapping/ProtoMapping.hpp"

#include <array>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include "CorvaneServer/Mapping/UTF8Prefix.hpp"

namespace corvane::server::ProtoMapping {

namespace {

using engine::EngineError;
using Code = EngineError::Code;

// `code` is only a view, so the text it refers to must live as long as the table.
struct CodeStatus {
    std::string_view code;
    grpc::StatusCode status;
};

// The size has to match the number of rows. One row too many does not compile, but a missing one
// leaves an entry with an empty code and status OK, which a lookup of an empty code would then
// find.
constexpr std::array<CodeStatus, 30> codeStatuses = {{
    {Code::deviceNotFound, grpc::StatusCode::NOT_FOUND},
    {Code::captureNotFound, grpc::StatusCode::NOT_FOUND},
    {Code::channelNotFound, grpc::StatusCode::NOT_FOUND},
    {Code::sinkNotFound, grpc::StatusCode::NOT_FOUND},
    {Code::streamNotFound, grpc::StatusCode::NOT_FOUND},
    {Code::jobNotFound, grpc::StatusCode::NOT_FOUND},
    {Code::scanNotFound, grpc::StatusCode::NOT_FOUND},
    {Code::decoderNotFound, grpc::StatusCode::NOT_FOUND},
    {Code::deviceBusy, grpc::StatusCode::FAILED_PRECONDITION},
    {Code::deviceSweeping, grpc::StatusCode::FAILED_PRECONDITION},
    {Code::noDevice, grpc::StatusCode::FAILED_PRECONDITION},
    {Code::failedPrecondition, grpc::StatusCode::FAILED_PRECONDITION},
    {Code::decoderFailed, grpc::StatusCode::FAILED_PRECONDITION},
    {Code::credentialMissing, grpc::StatusCode::FAILED_PRECONDITION},
    {Code::credentialRejected, grpc::StatusCode::FAILED_PRECONDITION},
    {Code::providerRefused, grpc::StatusCode::FAILED_PRECONDITION},
    {Code::deviceDetached, grpc::StatusCode::UNAVAILABLE},
    {Code::deviceIO, grpc::StatusCode::UNAVAILABLE},
    {Code::providerUnavailable, grpc::StatusCode::UNAVAILABLE},
    {Code::freqOutOfRange, grpc::StatusCode::INVALID_ARGUMENT},
    {Code::rateUnsupported, grpc::StatusCode::INVALID_ARGUMENT},
    {Code::offsetOutOfCapture, grpc::StatusCode::INVALID_ARGUMENT},
    {Code::blindSpot, grpc::StatusCode::INVALID_ARGUMENT},
    {Code::gainElementUnknown, grpc::StatusCode::INVALID_ARGUMENT},
    {Code::invalidArgument, grpc::StatusCode::INVALID_ARGUMENT},
    {Code::modeUnsupported, grpc::StatusCode::UNIMPLEMENTED},
    {Code::unimplemented, grpc::StatusCode::UNIMPLEMENTED},
    {Code::platformUnsupported, grpc::StatusCode::UNIMPLEMENTED},
    {Code::internalError, grpc::StatusCode::INTERNAL},
    {Code::socketInUse, grpc::StatusCode::INTERNAL},
}};

// What a thrown value that is neither an EngineError nor a standard exception is called.
constexpr std::string_view unknownFailure = "unknown failure";

} // namespace

// Looks for an exact match from the top. A code that is not in the table becomes INTERNAL, so a
// new engine code needs a row there to reach clients under any other status.
grpc::StatusCode statusCode(std::string_view code) noexcept {
    for (const auto& entry : codeStatuses) {
        if (entry.code == code)
            return entry.status;
    }
    return grpc::StatusCode::INTERNAL;
}

RPCError rpcError(const EngineError& error) {
    // Every text is cut and made valid UTF-8 once, so the status text and the trailer agree and a
    // proto3 parser on the client accepts the trailer.
    corvane::v1::ErrorDetail detail;
    detail.set_code(utf8Prefix(error.code(), maxErrorTextBytes));
    detail.set_message(utf8Prefix(error.message(), maxErrorTextBytes));
    detail.set_target(utf8Prefix(error.target(), maxErrorTextBytes));

    RPCError result;
    std::string bytes;
    // If the detail cannot be serialised it is left unset, and the status and its text are still
    // returned.
    if (detail.SerializeToString(&bytes))
        result.detail = std::move(bytes);
    // The status is looked up with the full code, not the cut copy in the detail, so shortening
    // the text cannot change it.
    result.code = statusCode(error.code());
    // The 2 is for the ": " between code and message, as in "FREQ_OUT_OF_RANGE: ...".
    result.message.reserve(detail.code().size() + 2 + detail.message().size());
    result.message.append(detail.code()).append(": ").append(detail.message());
    return result;
}

RPCError rpcError(const std::exception& error) {
    // The caller may hold an EngineError as a plain std::exception. The cast recovers it, so its
    // own code and target survive; any other exception becomes an internal error with its what()
    // as the message.
    if (const auto* engineError = dynamic_cast<const EngineError*>(&error))
        return rpcError(*engineError);
    return rpcError(EngineError::internalError(error.what()));
}

RPCError rpcError(std::exception_ptr error) {
    // Rethrowing a null pointer is undefined, so it is answered here with the same text as a value
    // of unknown type.
    if (!error)
        return rpcError(EngineError::internalError(unknownFailure));
    try {
        // Throwing it again is how the type behind the pointer is found out; each catch below
        // returns, so nothing leaves this function by that throw.
        std::rethrow_exception(error);
    } catch (const RPCError& rpc) {
        // An error already in wire form passes through unchanged and keeps its status and detail.
        return rpc;
    } catch (const std::exception& other) {
        return rpcError(other);
    } catch (...) {
        return rpcError(EngineError::internalError(unknownFailure));
    }
}

// Gives nullopt for the unspecified mode and for numbers this build does not know, which proto3
// lets through from a newer client. The caller has to handle that case.
std::optional<engine::DemodMode> demodMode(corvane::v1::DemodMode mode) noexcept {
    switch (mode) {
    case corvane::v1::AM:
        return engine::DemodMode::am;
    case corvane::v1::NFM:
        return engine::DemodMode::nfm;
    case corvane::v1::WFM:
        return engine::DemodMode::wfm;
    case corvane::v1::USB:
        return engine::DemodMode::usb;
    case corvane::v1::LSB:
        return engine::DemodMode::lsb;
    case corvane::v1::CW:
        return engine::DemodMode::cw;
    case corvane::v1::RAW_IQ:
        return engine::DemodMode::rawIQ;
    default:
        return std::nullopt;
    }
}

// The reverse of the mapping above, so a new mode needs a case in both. There is no default label,
// which lets compilers warn about an enumerator without a case.
corvane::v1::DemodMode demodMode(engine::DemodMode mode) noexcept {
    switch (mode) {
    case engine::DemodMode::am:
        return corvane::v1::AM;
    case engine::DemodMode::nfm:
        return corvane::v1::NFM;
    case engine::DemodMode::wfm:
        return corvane::v1::WFM;
    case engine::DemodMode::usb:
        return corvane::v1::USB;
    case engine::DemodMode::lsb:
        return corvane::v1::LSB;
    case engine::DemodMode::cw:
        return corvane::v1::CW;
    case engine::DemodMode::rawIQ:
        return corvane::v1::RAW_IQ;
    }
    return corvane::v1::DEMOD_MODE_UNSPECIFIED;
}

corvane::v1::DeviceState deviceState(engine::DeviceState state) noexcept {
    switch (state) {
    case engine::DeviceState::available:
        return corvane::v1::AVAILABLE;
    case engine::DeviceState::inUse:
        return corvane::v1::IN_USE;
    case engine::DeviceState::disconnected:
        return corvane::v1::DISCONNECTED;
    }
    // Reached only by a value outside the enumerators.
    return corvane::v1::DEVICE_STATE_UNSPECIFIED;
}

corvane::v1::SampleFormat sampleFormat(engine::SampleFormat format) noexcept {
    switch (format) {
    // Unsigned and signed 8-bit samples are both reported as CS8, so the wire value does not tell
    // which of them the device delivers.
    case engine::SampleFormat::cu8:
    case engine::SampleFormat::cs8:
        return corvane::v1::CS8;
    case engine::SampleFormat::cs16:
        return corvane::v1::CS16;
    case engine::SampleFormat::cf32:
        return corvane::v1::CF32;
    // f32 is given no format of its own on the wire and reads as unspecified.
    case engine::SampleFormat::f32:
        return corvane::v1::SAMPLE_FORMAT_UNSPECIFIED;
    }
    return corvane::v1::SAMPLE_FORMAT_UNSPECIFIED;
}

corvane::v1::FeatureValue featureValue(const engine::FeatureValue& value) {
    corvane::v1::FeatureValue wire;
    // The alternative's exact type picks the field, so a bool is not sent as an integer. Whatever
    // is not bool, int64 or double goes to set_text, so a new alternative that is not text needs
    // its own branch.
    std::visit(
        [&wire](const auto& alternative) {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<T, bool>)
                wire.set_flag(alternative);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                wire.set_integer(alternative);
            else if constexpr (std::is_same_v<T, double>)
                wire.set_number(alternative);
            else
                wire.set_text(alternative);
        },
        value);
    return wire;
}

corvane::v1::GainElement gainElement(const engine::GainElement& element) {
    corvane::v1::GainElement wire;
    wire.set_name(element.name);
    wire.set_min_db(element.minDB);
    wire.set_max_db(element.maxDB);
    wire.set_step_db(element.stepDB);
    wire.set_supports_auto(element.supportsAuto);
    wire.mutable_valid_db()->Add(element.validDB.begin(), element.validDB.end());
    return wire;
}

corvane::v1::GainState gainState(const engine::GainState& state) {
    corvane::v1::GainState wire;
    wire.set_element(state.element);
    const auto dB = state.value.dB();
    // A gain without a dB value is automatic. It is sent as 0 dB with the auto flag set, and only
    // that flag tells it from a manual gain of 0 dB.
    wire.set_db(dB.value_or(0));
    wire.set_auto_(!dB.has_value());
    return wire;
}

// The capture's id comes in separately and is written into the message, so a client can tell which
// capture an anchor belongs to. Inside the body `anchor` means the parameter, not this function.
corvane::v1::CaptureAnchor anchor(const engine::CaptureID& captureID, const engine::CaptureAnchor& anchor) {
    corvane::v1::CaptureAnchor wire;
    wire.set_capture_id(captureID.string());
    wire.set_host_time_ns(anchor.hostTimeNsAtSampleZero);
    wire.set_sample_rate(anchor.sampleRate);
    wire.set_drift_ppm(anchor.driftPPM);
    return wire;
}

corvane::v1::DeviceDescriptor descriptor(const engine::DeviceDescriptor& device) {
    corvane::v1::DeviceDescriptor wire;
    wire.set_device_id(device.id.string());
    wire.set_driver(device.driver);
    wire.set_model(device.model);
    wire.set_serial(device.serial);
    wire.set_usb_location(device.usbLocation);
    wire.set_state(deviceState(device.state));
    for (const auto& range : device.tuningRanges) {
        auto* wireRange = wire.add_tuning_ranges();
        wireRange->set_min_hz(range.minHz);
        wireRange->set_max_hz(range.maxHz);
    }
    wire.mutable_sample_rates()->Add(device.sampleRates.begin(), device.sampleRates.end());
    wire.set_native_format(sampleFormat(device.nativeFormat));
    for (const auto& element : device.gainElements)
        *wire.add_gain_elements() = gainElement(element);
    wire.set_provides_timestamps(device.providesTimestamps);
    // The wire features are a map, so the order of the device's features is not carried over to
    // the client.
    auto& features = *wire.mutable_features();
    for (const auto& [key, value] : device.features)
        features[key] = featureValue(value);
    return wire;
}

// Joins what the engine reports in the snapshot with what the session keeps in `meta`. The same id
// goes into the capture and its anchor, so the two agree.
corvane::v1::Capture capture(const engine::CaptureID& id, const engine::DeviceID& deviceID,
                             const engine::CaptureSnapshot& snapshot, const CaptureMeta& meta) {
    corvane::v1::Capture wire;
    wire.set_capture_id(id.string());
    wire.set_device_id(deviceID.string());
    wire.set_center_hz(snapshot.centerHz);
    wire.set_sample_rate(snapshot.sampleRate);
    wire.set_state(snapshot.detached ? corvane::v1::CAPTURE_DETACHED : corvane::v1::CAPTURE_ACTIVE);
    *wire.mutable_anchor() = anchor(id, snapshot.anchor);
    auto* activity = wire.mutable_activity();
    activity->set_last_interactive_write_ns(meta.lastInteractiveWriteNs);
    activity->set_live_audio_sinks(meta.liveAudioSinks);
    *wire.mutable_created_by() = meta.createdBy.clientInfo();
    for (const auto& gain : snapshot.gains)
        *wire.add_gains() = gainState(gain);
    return wire;
}

corvane::v1::GainMode gainMode(engine::GainMode mode) noexcept {
    // Every mode other than manual is reported as AUTO, so a new engine mode would be too until it
    // is told apart here.
    return mode == engine::GainMode::manual ? corvane::v1::MANUAL : corvane::v1::AUTO;
}

corvane::v1::ChannelState channelState(engine::ChannelState state) noexcept {
    // Likewise, any state but active is sent as OUT_OF_CAPTURE.
    return state == engine::ChannelState::active ? corvane::v1::CHANNEL_ACTIVE : corvane::v1::OUT_OF_CAPTURE;
}

corvane::v1::SquelchSource squelchSource(double squelchDB, bool squelchAuto) noexcept {
    // NaN stands for no squelch level, and the auto flag is then ignored. It needs isnan because
    // NaN compares unequal even to itself.
    if (std::isnan(squelchDB))
        return corvane::v1::SQUELCH_SOURCE_UNSPECIFIED;
    return squelchAuto ? corvane::v1::SQUELCH_AUTO : corvane::v1::SQUELCH_MANUAL;
}

// A missing frequency becomes 0, which is also what an unset proto3 integer reads as, so a client
// cannot tell the two apart.
std::uint64_t requiredHz(std::optional<std::uint64_t> hz) noexcept {
    return hz.value_or(0);
}

} // namespace corvane::server::ProtoMapping
