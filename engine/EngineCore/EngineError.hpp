/*
 * Defines the error value that engine code throws, returns and compares, together with its stream
 * output and its std::hash specialization. Callers normally use a named constructor, which fixes
 * the code and, for most errors, the wording; the public constructor takes free text for the rest.
 * The printed form is computed during construction and stored, and there are no setters, so it
 * stays in step with the three fields it came from. Handlers should branch on code(), since
 * several situations share one code and differ only in their message.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace corvane::engine {

// The daemon's one error value: a stable upper-case code, a message for people and the target
// (an id text or a name, possibly empty). what() is the printed form, `description()`.
class EngineError : public std::exception {
public:
    // The 30 code texts, compared as exact text.
    struct Code {
        // These are plain character pointers, so compare them through code(), which is a
        // std::string and compares the text. Comparing two of the pointers with == would compare
        // addresses instead.
        static constexpr const char* deviceNotFound = "DEVICE_NOT_FOUND";
        static constexpr const char* deviceBusy = "DEVICE_BUSY";
        static constexpr const char* deviceSweeping = "DEVICE_SWEEPING";
        static constexpr const char* deviceDetached = "DEVICE_DETACHED";
        static constexpr const char* deviceIO = "DEVICE_IO";
        // No named constructor below yields this code, nor BLIND_SPOT or SOCKET_IN_USE; an error
        // with one of them is built through the public constructor.
        static constexpr const char* noDevice = "NO_DEVICE";
        static constexpr const char* freqOutOfRange = "FREQ_OUT_OF_RANGE";
        static constexpr const char* rateUnsupported = "RATE_UNSUPPORTED";
        static constexpr const char* offsetOutOfCapture = "OFFSET_OUT_OF_CAPTURE";
        static constexpr const char* blindSpot = "BLIND_SPOT";
        static constexpr const char* gainElementUnknown = "GAIN_ELEMENT_UNKNOWN";
        static constexpr const char* captureNotFound = "CAPTURE_NOT_FOUND";
        static constexpr const char* channelNotFound = "CHANNEL_NOT_FOUND";
        static constexpr const char* sinkNotFound = "SINK_NOT_FOUND";
        static constexpr const char* streamNotFound = "STREAM_NOT_FOUND";
        static constexpr const char* jobNotFound = "JOB_NOT_FOUND";
        static constexpr const char* scanNotFound = "SCAN_NOT_FOUND";
        static constexpr const char* modeUnsupported = "MODE_UNSUPPORTED";
        static constexpr const char* unimplemented = "UNIMPLEMENTED";
        static constexpr const char* platformUnsupported = "PLATFORM_UNSUPPORTED";
        static constexpr const char* decoderNotFound = "DECODER_NOT_FOUND";
        static constexpr const char* decoderFailed = "DECODER_FAILED";
        static constexpr const char* credentialMissing = "CREDENTIAL_MISSING";
        static constexpr const char* credentialRejected = "CREDENTIAL_REJECTED";
        static constexpr const char* providerUnavailable = "PROVIDER_UNAVAILABLE";
        static constexpr const char* providerRefused = "PROVIDER_REFUSED";
        static constexpr const char* failedPrecondition = "FAILED_PRECONDITION";
        static constexpr const char* invalidArgument = "INVALID_ARGUMENT";
        // The text is shorter than the constant's name: "INTERNAL", not "INTERNAL_ERROR".
        static constexpr const char* internalError = "INTERNAL";
        static constexpr const char* socketInUse = "SOCKET_IN_USE";
    };

    // Any code text may be given; the named constructors below fix code and message.
    EngineError(std::string code, std::string message, std::string target = {});

    // The accessors return references into this object, so copy the string if it has to outlive
    // the error, for instance past the end of a catch block.
    const std::string& code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    const std::string& target() const noexcept { return target_; }

    // "<code>: <message>", then " (<target>)" only when the target is not empty.
    const std::string& description() const noexcept { return description_; }
    // Returns a pointer into the stored description and builds nothing, which is how it can keep
    // its noexcept promise. The pointer is good only while this error exists and is not assigned
    // to.
    const char* what() const noexcept override { return description_.c_str(); }

    // description_ is not compared because it is derived from the other three. The message counts,
    // so two errors with the same code and target but different wording are unequal.
    friend bool operator==(const EngineError& a, const EngineError& b) noexcept {
        return a.code_ == b.code_ && a.message_ == b.message_ && a.target_ == b.target_;
    }

    // Named constructors. `id` is the text form of a typed identifier (dev_<ULID>, cap_<ULID> ...).
    static EngineError deviceNotFound(std::string_view id);
    // This one and the next two all carry DEVICE_BUSY. Code that looks only at code() cannot tell
    // a running capture from one that is starting or from another program holding the device.
    static EngineError deviceBusy(std::string_view id);
    static EngineError deviceStarting(std::string_view id);
    static EngineError deviceHeldByOtherProgram(std::string_view id);
    // A USB radio the daemon may not open (no udev rule, not in plugdev). `driver` "hackrf" names the
    // board and libhackrf's rules; anything else the dongle and librtlsdr's.
    static EngineError deviceAccessDenied(std::string_view id, std::string_view driver);
    // Has a code of its own, so a radio taken by a scan can be told from a busy one without
    // reading the message.
    static EngineError deviceSweeping(std::string_view id);
    static EngineError deviceDetached(std::string_view id);
    // The message is the caller's own text; leaving out the target gives an error whose printed
    // form has no parentheses.
    static EngineError deviceIO(std::string_view message, std::string_view target = {});
    static EngineError freqOutOfRange(std::uint64_t hz, std::string_view target);
    static EngineError rateUnsupported(std::uint64_t samplesPerSecond, std::string_view target);
    static EngineError offsetOutOfCapture(std::int64_t offsetHz, std::string_view target);
    static EngineError gainElementUnknown(std::string_view element, std::string_view target);
    static EngineError captureNotFound(std::string_view id);
    static EngineError channelNotFound(std::string_view id);
    static EngineError sinkNotFound(std::string_view id);
    static EngineError streamNotFound(std::string_view id);
    static EngineError jobNotFound(std::string_view id);
    static EngineError scanNotFound(std::string_view id);
    static EngineError modeUnsupported(std::string_view mode, std::string_view target = {});
    static EngineError unimplemented(std::string_view what);
    static EngineError platformUnsupported(std::string_view what);
    static EngineError decoderNotFound(std::string_view name);
    static EngineError decoderFailed(std::string_view message, std::string_view target = {});
    // `detail` replaces the standard opening that no key is set, and `remedy` replaces the
    // standard advice. A remedy counts only when a detail is given too. The provider is the target
    // in every case.
    static EngineError credentialMissing(std::string_view provider, std::string_view detail = {},
                                         std::string_view remedy = {});
    // For a provider that answered and refused the key itself. A refusal of the request has the
    // separate code PROVIDER_REFUSED, and a provider that could not be reached has
    // PROVIDER_UNAVAILABLE.
    static EngineError credentialRejected(std::string_view provider, std::string_view providerMessage);
    static EngineError providerUnavailable(std::string_view provider, std::string_view detail);
    static EngineError providerRefused(std::string_view provider, std::string_view providerMessage);
    static EngineError failedPrecondition(std::string_view message, std::string_view target = {});
    static EngineError invalidArgument(std::string_view message, std::string_view target = {});
    static EngineError internalError(std::string_view message, std::string_view target = {});

private:
    std::string code_;
    std::string message_;
    std::string target_;
    // Kept as a member, not built on demand, because what() and description() hand out a pointer
    // and a reference that need storage behind them.
    std::string description_;
};

std::ostream& operator<<(std::ostream& out, const EngineError& error);

} // namespace corvane::engine

// Lets errors serve as keys in unordered containers. It must agree with operator==: whatever
// compares equal has to hash equal.
template <> struct std::hash<corvane::engine::EngineError> {
    std::size_t operator()(const corvane::engine::EngineError& error) const noexcept;
};
