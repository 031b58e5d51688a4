/*
 * Checks how failed gRPC calls and caught exceptions become CorvaneError values, and how those
 * values describe themselves and compare. The largest test runs a table: each row's status and
 * trailer go through fromCall, and the result is compared with a whole expected error, so code,
 * message, target and status are checked together. That comparison is only as strong as
 * operator==, which is why a separate test pins down that status and target count in it. The
 * remaining tests cover the description text, the unreachable check and conversion from other
 * exceptions.
 */
#include "CorvaneClient/Link/CorvaneError.hpp"

#include <corvane/v1/common.pb.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using corvane::app::CorvaneError;
using grpc::StatusCode;

// Returns the serialized bytes of an ErrorDetail, the form in which the table puts it under a
// trailer key. The bytes are binary, which gRPC metadata allows only under keys ending in "-bin".
std::string detail(const std::string& code, const std::string& message, const std::string& target) {
    corvane::v1::ErrorDetail d;
    d.set_code(code);
    d.set_message(message);
    d.set_target(target);
    return d.SerializeAsString();
}

TEST(CorvaneErrorTest, FromCall) {
    struct Case {
        const char* name;
        StatusCode status;
        std::string statusMessage;
        std::vector<std::pair<std::string, std::string>> trailer;
        CorvaneError expected;
    };
    const std::string notFound = detail("CAPTURE_NOT_FOUND", "no such capture", "cap_01");
    // A detail with a non-empty code supplies code, message and target; otherwise the code comes
    // from the status and the target is empty. In the second row three 0xff bytes are a varint
    // that never ends, so parsing fails and the next value under the same key has to be tried. The
    // status is kept even where the code falls back to UNKNOWN.
    const std::vector<Case> cases = {
        {"the daemon's detail wins over the status",
         StatusCode::NOT_FOUND,
         "CAPTURE_NOT_FOUND: no such capture",
         {{"corvane-error-bin", notFound}},
         CorvaneError("CAPTURE_NOT_FOUND", "no such capture", "cap_01", StatusCode::NOT_FOUND)},
        {"a garbage value before a good one",
         StatusCode::NOT_FOUND,
         "x",
         {{"corvane-error-bin", "\xff\xff\xff"}, {"corvane-error-bin", notFound}},
         CorvaneError("CAPTURE_NOT_FOUND", "no such capture", "cap_01", StatusCode::NOT_FOUND)},
        {"an empty-code detail keeps the status message whole",
         StatusCode::FAILED_PRECONDITION,
         "DEVICE_BUSY: device already has a capture",
         {{"corvane-error-bin", detail("", "ignored", "ignored")}},
         CorvaneError("FAILED_PRECONDITION", "DEVICE_BUSY: device already has a capture", "",
                      StatusCode::FAILED_PRECONDITION)},
        {"other keys are not read",
         StatusCode::INTERNAL,
         "boom",
         {{"other-bin", notFound}},
         CorvaneError("INTERNAL", "boom", "", StatusCode::INTERNAL)},
        {"unreachable",
         StatusCode::UNAVAILABLE,
         "failed to connect",
         {},
         CorvaneError("UNAVAILABLE", "failed to connect", "", StatusCode::UNAVAILABLE)},
        {"cancelled, one L",
         StatusCode::CANCELLED,
         "Cancelled",
         {},
         CorvaneError("CANCELED", "Cancelled", "", StatusCode::CANCELLED)},
        {"deadline",
         StatusCode::DEADLINE_EXCEEDED,
         "late",
         {},
         CorvaneError("DEADLINE_EXCEEDED", "late", "", StatusCode::DEADLINE_EXCEEDED)},
        {"not found",
         StatusCode::NOT_FOUND,
         "gone",
         {},
         CorvaneError("NOT_FOUND", "gone", "", StatusCode::NOT_FOUND)},
        {"invalid argument",
         StatusCode::INVALID_ARGUMENT,
         "bad",
         {},
         CorvaneError("INVALID_ARGUMENT", "bad", "", StatusCode::INVALID_ARGUMENT)},
        {"unimplemented",
         StatusCode::UNIMPLEMENTED,
         "",
         {},
         CorvaneError("UNIMPLEMENTED", "", "", StatusCode::UNIMPLEMENTED)},
        {"resource exhausted is unknown, status kept",
         StatusCode::RESOURCE_EXHAUSTED,
         "too big",
         {},
         CorvaneError("UNKNOWN", "too big", "", StatusCode::RESOURCE_EXHAUSTED)},
        {"aborted is unknown",
         StatusCode::ABORTED,
         "a",
         {},
         CorvaneError("UNKNOWN", "a", "", StatusCode::ABORTED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorvaneError::Trailer trailer;
        for (const auto& [k, v] : c.trailer) {
            // string_ref does not own its bytes. They belong to the strings in cases, which
            // outlive the trailer; a temporary string here would leave dangling references.
            trailer.emplace(grpc::string_ref(k), grpc::string_ref(v));
        }
        const CorvaneError got = CorvaneError::fromCall(grpc::Status(c.status, c.statusMessage), trailer);
        EXPECT_EQ(got, c.expected) << got.description();
    }
}

TEST(CorvaneErrorTest, DescriptionAndReachability) {
    const CorvaneError found("CAPTURE_NOT_FOUND", "no such capture", "cap_1", StatusCode::NOT_FOUND);
    EXPECT_EQ(found.description(), "no such capture [CAPTURE_NOT_FOUND]");
    EXPECT_STREQ(found.what(), "no such capture [CAPTURE_NOT_FOUND]");
    EXPECT_FALSE(found.daemonUnreachable());
    // With an empty message the description is the bare code, without brackets.
    EXPECT_EQ(CorvaneError("UNAVAILABLE", "").description(), "UNAVAILABLE");
    EXPECT_TRUE(CorvaneError("UNAVAILABLE", "").daemonUnreachable());
    // The code is compared case-sensitively, and no status is given here, so the code alone
    // decides the two checks on UNAVAILABLE.
    EXPECT_FALSE(CorvaneError("unavailable", "").daemonUnreachable());
}

TEST(CorvaneErrorTest, EqualityCoversTheStatus) {
    // Leaving out the status means having none, which differs from every real status, INTERNAL
    // included.
    EXPECT_NE(CorvaneError("X", "m", "t", StatusCode::INTERNAL), CorvaneError("X", "m", "t"));
    EXPECT_NE(CorvaneError("X", "m", "t", StatusCode::INTERNAL),
              CorvaneError("X", "m", "t", StatusCode::UNKNOWN));
    EXPECT_NE(CorvaneError("X", "m", "t"), CorvaneError("X", "m", "u"));
}

TEST(CorvaneErrorTest, FromOtherErrors) {
    const CorvaneError own("DEVICE_BUSY", "busy", "dev_1", StatusCode::FAILED_PRECONDITION);
    EXPECT_EQ(CorvaneError::from(own), own);
    EXPECT_EQ(CorvaneError::from(CorvaneError::from(own)), own);
    // An exception of another type keeps only its what() text: the code becomes UNKNOWN and the
    // status stays empty, since no call produced one.
    const CorvaneError other = CorvaneError::from(std::runtime_error("disk on fire"));
    EXPECT_EQ(other, CorvaneError("UNKNOWN", "disk on fire"));
    EXPECT_FALSE(other.status().has_value());
    try {
        throw own;
    } catch (...) {
        // Must run inside the handler, because only there is an exception current. Equality with
        // own shows that target and status survive the throw.
        EXPECT_EQ(CorvaneError::fromCurrentException(), own);
    }
}

} // namespace
