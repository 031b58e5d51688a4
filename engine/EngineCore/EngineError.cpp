/*
 * Builds the text of each engine error and the hash that matches its equality. A named constructor
 * picks a code from EngineError::Code and words the message: fixed literals go in as they are,
 * text pieces go through join() and numbers through fmt::format. It then hands both to make(),
 * which calls the public constructor. That constructor derives the printed form once, so
 * operator<< and what() only read a finished string. Changing a wording here changes equality and
 * hash too, because the message takes part in both.
 */
#include "EngineCore/EngineError.hpp"

#include <ostream>

#include <fmt/format.h>

#include "EngineCore/Hashing.hpp"

namespace corvane::engine {

namespace {

// Adds up the sizes first so that one reserve covers the whole result and the appends need not
// grow it. The pieces are only views, so the strings behind them must live until the call returns;
// the result owns its own copy. With no pieces the result is empty.
std::string join(std::initializer_list<std::string_view> pieces) {
    std::string text;
    std::size_t size = 0;
    for (auto piece : pieces)
        size += piece.size();
    text.reserve(size);
    for (auto piece : pieces)
        text.append(piece);
    return text;
}

// The message is taken by value and moved on, so a freshly joined or formatted text is not copied
// again. The target is a view and is copied here, which lets callers pass text that ends before
// the error does.
EngineError make(const char* code, std::string message, std::string_view target) {
    return EngineError(code, std::move(message), std::string(target));
}

} // namespace

EngineError::EngineError(std::string code, std::string message, std::string target)
    : code_(std::move(code)), message_(std::move(message)), target_(std::move(target)) {
    // Reads the members, not the parameters, which the initializer list has already moved from.
    // Code "DEVICE_BUSY", message "device already has a capture" and target "dev_1" give
    // "DEVICE_BUSY: device already has a capture (dev_1)"; with an empty target the text ends
    // after "capture".
    description_ =
        target_.empty() ? join({code_, ": ", message_}) : join({code_, ": ", message_, " (", target_, ")"});
}

std::ostream& operator<<(std::ostream& out, const EngineError& error) {
    return out << error.description();
}

EngineError EngineError::deviceNotFound(std::string_view id) {
    return make(Code::deviceNotFound, "no such device", id);
}

EngineError EngineError::deviceBusy(std::string_view id) {
    return make(Code::deviceBusy, "device already has a capture", id);
}

EngineError EngineError::deviceStarting(std::string_view id) {
    return make(Code::deviceBusy, "a capture is starting on it; try again", id);
}

EngineError EngineError::deviceHeldByOtherProgram(std::string_view id) {
    return make(Code::deviceBusy,
                "another program has the device (rtl_tcp, SDR++, GQRX, hackrf tools?); quit it and retry",
                id);
}

// The driver is compared exactly and case-sensitively, so "HackRF" would get the dongle's text.
// Both branches carry the general FAILED_PRECONDITION code; only the message says that permission
// is the cause.
EngineError EngineError::deviceAccessDenied(std::string_view id, std::string_view driver) {
    if (driver == "hackrf")
        return make(
            Code::failedPrecondition,
            "no permission to open the board's USB device; install its udev rules (60-libhackrf0.rules, "
            "package libhackrf0) or join the plugdev group, then replug it",
            id);
    return make(Code::failedPrecondition,
                "no permission to open the dongle's USB device; install its udev rules (60-librtlsdr0.rules, "
                "package librtlsdr0) or join the plugdev group, then replug it",
                id);
}

EngineError EngineError::deviceSweeping(std::string_view id) {
    return make(Code::deviceSweeping, "a scan is sweeping this radio; it is free again when the scan ends",
                id);
}

EngineError EngineError::deviceDetached(std::string_view id) {
    return make(Code::deviceDetached, "device is disconnected", id);
}

// The text comes from the caller and only the code is fixed. The explicit std::string is needed
// because a string_view does not convert to a string implicitly.
EngineError EngineError::deviceIO(std::string_view message, std::string_view target) {
    return make(Code::deviceIO, std::string(message), target);
}

EngineError EngineError::freqOutOfRange(std::uint64_t hz, std::string_view target) {
    return make(Code::freqOutOfRange, fmt::format("{} Hz is outside the device tuning range", hz), target);
}

EngineError EngineError::rateUnsupported(std::uint64_t samplesPerSecond, std::string_view target) {
    return make(Code::rateUnsupported, fmt::format("{} sps is not a supported sample rate", samplesPerSecond),
                target);
}

// The offset is signed and keeps its sign in the message: -1500000 reads "offset -1500000 Hz falls
// outside the capture bandwidth".
EngineError EngineError::offsetOutOfCapture(std::int64_t offsetHz, std::string_view target) {
    return make(Code::offsetOutOfCapture,
                fmt::format("offset {} Hz falls outside the capture bandwidth", offsetHz), target);
}

EngineError EngineError::gainElementUnknown(std::string_view element, std::string_view target) {
    return make(Code::gainElementUnknown, join({"no gain element named ", element}), target);
}

EngineError EngineError::captureNotFound(std::string_view id) {
    return make(Code::captureNotFound, "no such capture", id);
}

EngineError EngineError::channelNotFound(std::string_view id) {
    return make(Code::channelNotFound, "no such channel", id);
}

EngineError EngineError::sinkNotFound(std::string_view id) {
    return make(Code::sinkNotFound, "no such sink", id);
}

EngineError EngineError::streamNotFound(std::string_view id) {
    return make(Code::streamNotFound, "no such stream", id);
}

EngineError EngineError::jobNotFound(std::string_view id) {
    return make(Code::jobNotFound, "no such job", id);
}

EngineError EngineError::scanNotFound(std::string_view id) {
    return make(Code::scanNotFound, "no such scan", id);
}

EngineError EngineError::modeUnsupported(std::string_view mode, std::string_view target) {
    return make(Code::modeUnsupported, join({"demodulator ", mode, " is not available"}), target);
}

// There is no id to point at, so the target is the empty view and the printed form has no
// parentheses; the subject appears in the message alone.
EngineError EngineError::unimplemented(std::string_view what) {
    return make(Code::unimplemented, join({what, " is not implemented in v0"}), {});
}

EngineError EngineError::platformUnsupported(std::string_view what) {
    return make(Code::platformUnsupported, join({what, " is not supported on this platform"}), {});
}

// The name goes into the message and the target, so it is printed twice: for "abc",
// "DECODER_NOT_FOUND: no decoder named abc is installed (abc)".
EngineError EngineError::decoderNotFound(std::string_view name) {
    return make(Code::decoderNotFound, join({"no decoder named ", name, " is installed"}), name);
}

EngineError EngineError::decoderFailed(std::string_view message, std::string_view target) {
    return make(Code::decoderFailed, std::string(message), target);
}

EngineError EngineError::credentialMissing(std::string_view provider, std::string_view detail,
                                           std::string_view remedy) {
    // The remedy follows a semicolon, as in every other message with one.
    std::string message;
    // An empty detail is decided first, so a remedy passed without a detail is ignored. For
    // provider "p", no detail gives "no p key is set; add one with corv ai add p"; detail "d" with
    // remedy "r" gives "d; r"; detail "d" alone gives "d; add it again with corv ai add p".
    if (detail.empty())
        message = join({"no ", provider, " key is set; add one with corv ai add ", provider});
    else if (!remedy.empty())
        message = join({detail, "; ", remedy});
    else
        message = join({detail, "; add it again with corv ai add ", provider});
    return make(Code::credentialMissing, std::move(message), provider);
}

// The provider's own words are placed in the message unchanged, so two refusals worded differently
// are unequal errors although code and target agree.
EngineError EngineError::credentialRejected(std::string_view provider, std::string_view providerMessage) {
    return make(Code::credentialRejected,
                join({provider, " refused the key: ", providerMessage,
                      "; paste a working key with corv ai add ", provider}),
                provider);
}

EngineError EngineError::providerUnavailable(std::string_view provider, std::string_view detail) {
    return make(
        Code::providerUnavailable,
        join({provider, " could not be reached: ", detail, "; try again with corv ai check ", provider}),
        provider);
}

EngineError EngineError::providerRefused(std::string_view provider, std::string_view providerMessage) {
    return make(Code::providerRefused,
                join({provider, " refused the request: ", providerMessage,
                      "; check the account at the provider, then try again with corv ai check ", provider}),
                provider);
}

EngineError EngineError::failedPrecondition(std::string_view message, std::string_view target) {
    return make(Code::failedPrecondition, std::string(message), target);
}

EngineError EngineError::invalidArgument(std::string_view message, std::string_view target) {
    return make(Code::invalidArgument, std::string(message), target);
}

EngineError EngineError::internalError(std::string_view message, std::string_view target) {
    return make(Code::internalError, std::string(message), target);
}

} // namespace corvane::engine

std::size_t std::hash<corvane::engine::EngineError>::operator()(
    const corvane::engine::EngineError& error) const noexcept {
    // Uses the same three fields as operator==, so equal errors hash alike. The printed form is
    // left out because it follows from them. A field added to the equality may be added here, but
    // one dropped from the equality must be dropped here as well.
    std::size_t seed = std::hash<std::string>{}(error.code());
    corvane::engine::hashField(seed, error.message());
    corvane::engine::hashField(seed, error.target());
    return seed;
}
