/*
 * Checks how engine errors and thrown values turn into an RPCError: its status code, its text and
 * its serialized ErrorDetail. The code table is tested through statusCode, literal cases pin
 * rpcError for an EngineError, and the exception overloads are then compared with that form. The
 * last tests push long texts through the same path to check the cut at maxErrorTextBytes and the
 * size of the resulting metadata.
 */
#include "CorvaneServer/Mapping/ProtoMapping.hpp"

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace ProtoMapping = corvane::server::ProtoMapping;
using corvane::engine::EngineError;
using corvane::server::RPCError;
using Code = EngineError::Code;

// Uses EXPECT because gtest's ASSERT macros return without a value and can't stand in a function
// that returns a message. After a bad trailer the caller's field checks still run.
corvane::v1::ErrorDetail decodedDetail(const RPCError& error) {
    corvane::v1::ErrorDetail detail;
    EXPECT_TRUE(error.detail.has_value());
    EXPECT_TRUE(detail.ParseFromString(error.detail.value_or("")));
    return detail;
}

TEST(ProtoMappingStatus, EveryCodeHasItsStatus) {
    // The rows hold 8 + 8 + 3 + 6 + 3 + 2 = 30 Code constants. The last row adds texts that are no
    // code; the lower-case one and the one with a trailing space show that the match is exact. A
    // new code has to be entered by hand, as nothing derives the table from Code.
    const std::vector<std::pair<std::vector<const char*>, grpc::StatusCode>> table = {
        {{Code::deviceNotFound, Code::captureNotFound, Code::channelNotFound, Code::sinkNotFound,
          Code::streamNotFound, Code::jobNotFound, Code::scanNotFound, Code::decoderNotFound},
         grpc::StatusCode::NOT_FOUND},
        {{Code::deviceBusy, Code::deviceSweeping, Code::noDevice, Code::failedPrecondition,
          Code::decoderFailed, Code::credentialMissing, Code::credentialRejected, Code::providerRefused},
         grpc::StatusCode::FAILED_PRECONDITION},
        {{Code::deviceDetached, Code::deviceIO, Code::providerUnavailable}, grpc::StatusCode::UNAVAILABLE},
        {{Code::freqOutOfRange, Code::rateUnsupported, Code::offsetOutOfCapture, Code::blindSpot,
          Code::gainElementUnknown, Code::invalidArgument},
         grpc::StatusCode::INVALID_ARGUMENT},
        {{Code::modeUnsupported, Code::unimplemented, Code::platformUnsupported},
         grpc::StatusCode::UNIMPLEMENTED},
        {{Code::internalError, Code::socketInUse, "", "device_busy", "DEVICE_BUSY ", "NOT_A_CODE"},
         grpc::StatusCode::INTERNAL},
    };
    for (const auto& [codes, status] : table) {
        for (const char* code : codes)
            EXPECT_EQ(ProtoMapping::statusCode(code), status) << "'" << code << "'";
    }
}

// An engine error and what it must map to. statusText is spelled out, not built from the error, so
// a change in how code and message are joined shows up.
struct ErrorCase {
    const char* name;
    EngineError error;
    grpc::StatusCode status;
    std::string statusText;
};

// Keeps test listings to the case name.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class ProtoMappingEngineError : public testing::TestWithParam<ErrorCase> {};

TEST_P(ProtoMappingEngineError, StatusTextAndTrailer) {
    const auto& c = GetParam();
    const RPCError mapped = ProtoMapping::rpcError(c.error);
    EXPECT_EQ(mapped.code, c.status);
    EXPECT_EQ(mapped.message, c.statusText);
    const auto detail = decodedDetail(mapped);
    EXPECT_EQ(detail.code(), c.error.code());
    EXPECT_EQ(detail.message(), c.error.message());
    // The target appears in the trailer alone; the status text joins only code and message.
    EXPECT_EQ(detail.target(), c.error.target());
    EXPECT_EQ(mapped.status().error_code(), c.status);
    EXPECT_EQ(mapped.status().error_message(), c.statusText);
}

// An unknown code gets INTERNAL as its status but keeps its own text in the message and trailer.
// The last argument supplies the test names, which gtest requires to be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtoMappingEngineError,
    testing::Values(
        ErrorCase{
            "DeviceBusyWithTarget",
            EngineError(Code::deviceBusy, "device already has a capture", "dev_01J0000000000000000000000A"),
            grpc::StatusCode::FAILED_PRECONDITION, "DEVICE_BUSY: device already has a capture"},
        ErrorCase{"EmptyMessage", EngineError(Code::captureNotFound, ""), grpc::StatusCode::NOT_FOUND,
                  "CAPTURE_NOT_FOUND: "},
        ErrorCase{"UnknownCodeKeepsItsText", EngineError("WEIRD_CODE", "odd", "x"),
                  grpc::StatusCode::INTERNAL, "WEIRD_CODE: odd"},
        ErrorCase{"AllEmptyStillHasTrailer", EngineError("", ""), grpc::StatusCode::INTERNAL, ": "},
        ErrorCase{"NonASCIIKept", EngineError(Code::invalidArgument, "fréquence hors bande", "bände"),
                  grpc::StatusCode::INVALID_ARGUMENT, "INVALID_ARGUMENT: fréquence hors bande"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(ProtoMappingStatus, ThrownValuesMapByKind) {
    const RPCError fromRPC{grpc::StatusCode::NOT_FOUND, "custom", std::string("\x0a\x01X")};
    struct Case {
        const char* name;
        std::exception_ptr thrown;
        RPCError expected;
    };
    // Expected values come from the EngineError overload, which the literal cases above pin. The
    // null pointer needs its own path in the mapping, since std::rethrow_exception on null is
    // undefined behaviour.
    const Case cases[] = {
        {"RPCErrorUnchanged", std::make_exception_ptr(fromRPC), fromRPC},
        {"EngineError", std::make_exception_ptr(EngineError::deviceBusy("dev_A")),
         ProtoMapping::rpcError(EngineError::deviceBusy("dev_A"))},
        {"StandardException", std::make_exception_ptr(std::runtime_error("disk on fire")),
         ProtoMapping::rpcError(EngineError(Code::internalError, "disk on fire"))},
        {"NotAnException", std::make_exception_ptr(42),
         ProtoMapping::rpcError(EngineError(Code::internalError, "unknown failure"))},
        {"Null", std::exception_ptr(),
         ProtoMapping::rpcError(EngineError(Code::internalError, "unknown failure"))},
    };
    for (const auto& c : cases) {
        const RPCError once = ProtoMapping::rpcError(c.thrown);
        EXPECT_EQ(once, c.expected) << c.name;
        // Equality includes the detail bytes, so the second pass may neither add another code
        // prefix nor change the trailer.
        EXPECT_EQ(ProtoMapping::rpcError(std::make_exception_ptr(once)), once) << c.name << " mapped twice";
    }
}

TEST(ProtoMappingStatus, PlainErrorBecomesInternalWithEmptyTarget) {
    const RPCError mapped = ProtoMapping::rpcError(std::logic_error("bad state"));
    EXPECT_EQ(mapped.code, grpc::StatusCode::INTERNAL);
    EXPECT_EQ(mapped.message, "INTERNAL: bad state");
    const auto detail = decodedDetail(mapped);
    EXPECT_EQ(detail.code(), "INTERNAL");
    EXPECT_EQ(detail.message(), "bad state");
    EXPECT_EQ(detail.target(), "");

    // Caught as a standard exception, an EngineError still keeps its own code and target.
    const EngineError busy = EngineError::deviceBusy("dev_B");
    // The cast selects the std::exception overload at compile time, which must then find the
    // EngineError by its dynamic type. Without it, the line would compare one overload with
    // itself.
    EXPECT_EQ(ProtoMapping::rpcError(static_cast<const std::exception&>(busy)), ProtoMapping::rpcError(busy));
}

std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text.append(piece);
    return text;
}

TEST(ProtoMappingStatus, LongTextsAreCutOnCharacterBoundaries) {
    // The limit applies to message and target separately and leaves out the code prefix: a full
    // message here is 11 + 1024 = 1035 bytes.
    constexpr std::size_t limit = ProtoMapping::maxErrorTextBytes;
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // 1024 / 2 = 512 two-byte characters fit exactly, 1024 / 3 = 341 three-byte ones leave one
    // byte unused, and "x" with 255 four-byte ones takes 1021 bytes, as one more would need 1025.
    const Case cases[] = {
        {"FitsExactly", std::string(limit, 'a'), std::string(limit, 'a')},
        {"ASCIICut", std::string(limit + 500, 'b'), std::string(limit, 'b')},
        {"TwoByteCharacters", repeated("é", 600), repeated("é", limit / 2)},
        {"ThreeByteCharacters", repeated("€", 500), repeated("€", limit / 3)},
        {"FourByteCharacters", "x" + repeated("\xF0\x9F\x93\xA1", 300),
         "x" + repeated("\xF0\x9F\x93\xA1", 255)},
        {"InvalidBytesReplaced", "path \xFF\xFE.cf32", "path \xEF\xBF\xBD\xEF\xBF\xBD.cf32"},
    };
    for (const auto& c : cases) {
        const RPCError mapped = ProtoMapping::rpcError(EngineError(Code::deviceIO, c.text, c.text));
        EXPECT_EQ(mapped.message, "DEVICE_IO: " + c.expected) << c.name;
        const auto detail = decodedDetail(mapped);
        EXPECT_EQ(detail.message(), c.expected) << c.name;
        EXPECT_EQ(detail.target(), c.expected) << c.name;
    }
}

TEST(ProtoMappingStatus, HugeErrorStaysWithinClientMetadataLimit) {
    // grpc-message is percent-encoded (up to three bytes per byte) and a -bin value travels as base64.
    const std::string huge = repeated("\xF0\x9F\x93\xA1", 20000);
    // Both texts are 80000 bytes and are cut to 1024. That makes 3 * 1024 = 3072 for the
    // percent-encoded message and 2732 for 2048 detail bytes in base64, which leaves room for the
    // code and the field headers.
    const RPCError mapped = ProtoMapping::rpcError(EngineError(Code::providerRefused, huge, huge));
    ASSERT_TRUE(mapped.detail.has_value());
    // Base64 writes four characters for each started group of three bytes, so the division rounds
    // up: 4 bytes make 2 groups, 8 characters.
    const std::size_t base64 = (mapped.detail->size() + 2) / 3 * 4;
    EXPECT_LT(3 * mapped.message.size() + base64, 8u * 1024u);
}

} // namespace
