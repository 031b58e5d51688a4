/*
 * Pins the text that users and clients see for each error: code, message and target. One table
 * pairs named constructors with the three strings expected from them, and a single test checks
 * each row's accessors and its printed form. The other tests cover the plain constructor, equality
 * with hashing, and catching the error through its standard base. The messages are compared letter
 * for letter, so a change of wording in the class has to be made in the table too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "EngineCore/EngineError.hpp"

using corvane::engine::EngineError;

namespace {

// One named constructor call with what it must yield. The expected strings are written out in
// full, not built from the error, so they stay an independent check.
struct Case {
    const char* name;
    EngineError error;
    std::string code;
    std::string message;
    // Empty when the error names no target; the printed form then leaves out the brackets.
    std::string target;
};

// Used as both argument and expected target, which shows that the id is passed through unchanged.
const std::string dev = "dev_01HZY3Q6W5C8M0000000000000";

// Several constructors share a code and differ only in the message: a capture in place, one still
// starting and a device held by another program are all DEVICE_BUSY. A denied access is
// FAILED_PRECONDITION, and its second argument picks the wording, the dongle's rules for rtlsdr
// and the board's for hackrf. For decoders and providers the name appears in the message and is
// the target as well.
std::vector<Case> cases() {
    // The credentialMissing rows fix how its optional arguments combine. With an empty detail the
    // standard sentence is used and a remedy is ignored; with a detail alone the remedy is to add
    // the key again; with both, they are joined by a semicolon. The largest 64-bit value in
    // freqOutOfRange would print as a negative number if it passed through a signed type, while
    // offsetOutOfCapture has to keep its minus sign.
    return {
        {"deviceNotFound", EngineError::deviceNotFound(dev), "DEVICE_NOT_FOUND", "no such device", dev},
        {"deviceBusy", EngineError::deviceBusy(dev), "DEVICE_BUSY", "device already has a capture", dev},
        {"deviceStarting", EngineError::deviceStarting(dev), "DEVICE_BUSY",
         "a capture is starting on it; try again", dev},
        {"deviceHeldByOtherProgram", EngineError::deviceHeldByOtherProgram(dev), "DEVICE_BUSY",
         "another program has the device (rtl_tcp, SDR++, GQRX, hackrf tools?); quit it and retry", dev},
        {"deviceAccessDenied rtlsdr", EngineError::deviceAccessDenied(dev, "rtlsdr"), "FAILED_PRECONDITION",
         "no permission to open the dongle's USB device; install its udev rules (60-librtlsdr0.rules, "
         "package "
         "librtlsdr0) or join the plugdev group, then replug it",
         dev},
        {"deviceAccessDenied hackrf", EngineError::deviceAccessDenied(dev, "hackrf"), "FAILED_PRECONDITION",
         "no permission to open the board's USB device; install its udev rules (60-libhackrf0.rules, package "
         "libhackrf0) or join the plugdev group, then replug it",
         dev},
        {"deviceSweeping", EngineError::deviceSweeping(dev), "DEVICE_SWEEPING",
         "a scan is sweeping this radio; it is free again when the scan ends", dev},
        {"deviceDetached", EngineError::deviceDetached(dev), "DEVICE_DETACHED", "device is disconnected",
         dev},
        {"deviceIO", EngineError::deviceIO("rtlsdr_set_center_freq failed: -1", dev), "DEVICE_IO",
         "rtlsdr_set_center_freq failed: -1", dev},
        {"deviceIO no target", EngineError::deviceIO("usb gone"), "DEVICE_IO", "usb gone", ""},
        {"freqOutOfRange", EngineError::freqOutOfRange(2000000000, dev), "FREQ_OUT_OF_RANGE",
         "2000000000 Hz is outside the device tuning range", dev},
        {"freqOutOfRange max", EngineError::freqOutOfRange(18446744073709551615ULL, dev), "FREQ_OUT_OF_RANGE",
         "18446744073709551615 Hz is outside the device tuning range", dev},
        {"rateUnsupported", EngineError::rateUnsupported(3200000, dev), "RATE_UNSUPPORTED",
         "3200000 sps is not a supported sample rate", dev},
        {"offsetOutOfCapture negative", EngineError::offsetOutOfCapture(-25000, "chan_x"),
         "OFFSET_OUT_OF_CAPTURE", "offset -25000 Hz falls outside the capture bandwidth", "chan_x"},
        {"offsetOutOfCapture positive", EngineError::offsetOutOfCapture(1200000, ""), "OFFSET_OUT_OF_CAPTURE",
         "offset 1200000 Hz falls outside the capture bandwidth", ""},
        {"gainElementUnknown", EngineError::gainElementUnknown("tuner", dev), "GAIN_ELEMENT_UNKNOWN",
         "no gain element named tuner", dev},
        {"captureNotFound", EngineError::captureNotFound("cap_1"), "CAPTURE_NOT_FOUND", "no such capture",
         "cap_1"},
        {"channelNotFound", EngineError::channelNotFound("chan_1"), "CHANNEL_NOT_FOUND", "no such channel",
         "chan_1"},
        {"sinkNotFound", EngineError::sinkNotFound("sink_1"), "SINK_NOT_FOUND", "no such sink", "sink_1"},
        {"streamNotFound", EngineError::streamNotFound("strm_1"), "STREAM_NOT_FOUND", "no such stream",
         "strm_1"},
        {"jobNotFound", EngineError::jobNotFound("job_1"), "JOB_NOT_FOUND", "no such job", "job_1"},
        {"scanNotFound", EngineError::scanNotFound("scan_1"), "SCAN_NOT_FOUND", "no such scan", "scan_1"},
        {"modeUnsupported", EngineError::modeUnsupported("dstar"), "MODE_UNSUPPORTED",
         "demodulator dstar is not available", ""},
        {"modeUnsupported target", EngineError::modeUnsupported("dstar", "chan_1"), "MODE_UNSUPPORTED",
         "demodulator dstar is not available", "chan_1"},
        {"unimplemented", EngineError::unimplemented("transmit"), "UNIMPLEMENTED",
         "transmit is not implemented in v0", ""},
        {"platformUnsupported", EngineError::platformUnsupported("the keychain"), "PLATFORM_UNSUPPORTED",
         "the keychain is not supported on this platform", ""},
        {"decoderNotFound", EngineError::decoderNotFound("pocsag"), "DECODER_NOT_FOUND",
         "no decoder named pocsag is installed", "pocsag"},
        {"decoderFailed", EngineError::decoderFailed("plug-in exited with status 3", "plug_1"),
         "DECODER_FAILED", "plug-in exited with status 3", "plug_1"},
        {"credentialMissing no detail", EngineError::credentialMissing("openai"), "CREDENTIAL_MISSING",
         "no openai key is set; add one with corv ai add openai", "openai"},
        {"credentialMissing remedy without detail", EngineError::credentialMissing("openai", "", "ignored"),
         "CREDENTIAL_MISSING", "no openai key is set; add one with corv ai add openai", "openai"},
        {"credentialMissing detail", EngineError::credentialMissing("openai", "the stored key is unreadable"),
         "CREDENTIAL_MISSING", "the stored key is unreadable; add it again with corv ai add openai",
         "openai"},
        {"credentialMissing detail and remedy",
         EngineError::credentialMissing("openai", "the key file is locked", "unlock it with corv ai unlock"),
         "CREDENTIAL_MISSING", "the key file is locked; unlock it with corv ai unlock", "openai"},
        {"credentialRejected", EngineError::credentialRejected("openai", "invalid api key"),
         "CREDENTIAL_REJECTED",
         "openai refused the key: invalid api key; paste a working key with corv ai add openai", "openai"},
        {"providerUnavailable", EngineError::providerUnavailable("openai", "connection refused"),
         "PROVIDER_UNAVAILABLE",
         "openai could not be reached: connection refused; try again with corv ai check openai", "openai"},
        {"providerRefused", EngineError::providerRefused("openai", "quota exceeded"), "PROVIDER_REFUSED",
         "openai refused the request: quota exceeded; check the account at the provider, then try again with "
         "corv ai "
         "check openai",
         "openai"},
        {"failedPrecondition", EngineError::failedPrecondition("squelch is off", "chan_1"),
         "FAILED_PRECONDITION", "squelch is off", "chan_1"},
        {"invalidArgument", EngineError::invalidArgument("bad"), "INVALID_ARGUMENT", "bad", ""},
        {"internalError", EngineError::internalError("oops", "x"), "INTERNAL", "oops", "x"},
    };
}

TEST(EngineError, NamedConstructorsGiveTheirCodeMessageAndTarget) {
    for (const auto& c : cases()) {
        // The checks share one loop, so a failure would not say which row it belongs to without
        // this trace.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.target(), c.target);
        // Rebuilds the printed form by its rule: "DEVICE_IO: usb gone" without a target, and
        // "JOB_NOT_FOUND: no such job (job_1)" with one.
        const std::string printed =
            c.target.empty() ? c.code + ": " + c.message : c.code + ": " + c.message + " (" + c.target + ")";
        EXPECT_EQ(c.error.description(), printed);
        // what() must carry the same text as description(), so code that sees only the standard
        // base still gets code and target. STREQ compares the characters, not the pointers.
        EXPECT_STREQ(c.error.what(), printed.c_str());
    }
}

TEST(EngineError, PlainInitialiserTakesAnyCodeAndPrintsWithoutEmptyTarget) {
    const EngineError error(EngineError::Code::socketInUse, "another daemon answers on the socket");
    EXPECT_EQ(error.description(), "SOCKET_IN_USE: another daemon answers on the socket");
    // The same constructor with a target: the target goes in brackets after the message, and the
    // code is not checked against it.
    EXPECT_EQ(EngineError(EngineError::Code::noDevice, "m", "job_1").description(), "NO_DEVICE: m (job_1)");
    // The text of a code need not follow the constant's name: internalError reads INTERNAL. It is
    // the text that callers see, so it is pinned here.
    EXPECT_STREQ(EngineError::Code::internalError, "INTERNAL");
    EXPECT_STREQ(EngineError::Code::blindSpot, "BLIND_SPOT");
}

TEST(EngineError, EqualityAndHashCoverAllThreeFields) {
    const auto a = EngineError::deviceBusy("dev_a");
    EXPECT_EQ(a, EngineError::deviceBusy("dev_a"));
    // Each of the next three lines changes one field and keeps the other two: first the target,
    // then the message (both errors are DEVICE_BUSY for dev_a), then the code.
    EXPECT_NE(a, EngineError::deviceBusy("dev_b"));
    EXPECT_NE(a, EngineError::deviceStarting("dev_a"));
    EXPECT_NE(a, EngineError("DEVICE_IO", a.message(), a.target()));
    // Three errors of which two are equal. The set keeps two only if equal errors also hash alike.
    std::unordered_set<EngineError> set{a, EngineError::deviceBusy("dev_a"),
                                        EngineError::deviceBusy("dev_b")};
    EXPECT_EQ(set.size(), 2u);
}

TEST(EngineError, IsCaughtAsStdException) {
    try {
        // Caught below by reference to the base, so the object is not sliced and what() still
        // gives the full text.
        throw EngineError::deviceDetached("dev_x");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "DEVICE_DETACHED: device is disconnected (dev_x)");
        // Leaves the test once the error was caught; without it control would run on into the FAIL
        // below.
        return;
    }
    FAIL() << "not caught";
}

} // namespace
