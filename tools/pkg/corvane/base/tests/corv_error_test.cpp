// The daemon error rebuilt from a status and its trailer, the reverse tables, and the chain walks.
#include "pkg/corvane/base/DaemonStatus.hpp"
#include "proto/rpc_status.pb.h"

#include <corvane/v1/common.pb.h>

#include <gtest/gtest.h>

namespace {

namespace ct = corvane::tools;
namespace v1 = corvane::v1;

// Returns the detail in protobuf wire form, which is binary data in a std::string. The tests use
// it both as a trailer value and as the value of a status detail.
std::string encodedDetail(const std::string& code, const std::string& message, const std::string& target) {
    v1::ErrorDetail d;
    d.set_code(code);
    d.set_message(message);
    d.set_target(target);
    return d.SerializeAsString();
}

// One row of the table below: the status and trailer that go in, and the code, message and target
// expected out. The row owns its trailer strings, and name labels a failing row.
struct StatusCase {
    const char* name;
    grpc::Status status;
    std::vector<std::pair<std::string, std::string>> trailer;
    std::string code, message, target;
};

TEST(FromStatusWithTrailer, FollowsTheSourcesInOrder) {
    const grpc::Status busy(grpc::StatusCode::FAILED_PRECONDITION,
                            "FREQ_OUT_OF_RANGE: 5 Hz is outside the device tuning range");
    // The first rows vary the trailer over one status, the later ones vary the status message with
    // no trailer. A word before the colon counts as the code only in a form like
    // FREQ_OUT_OF_RANGE. With lower case, a blank, nothing before the colon or no colon, the code
    // is expected to come from the gRPC status and the message to stay whole.
    const StatusCase cases[] = {
        {"trailer gives the target",
         busy,
         {{"corvane-error-bin",
           encodedDetail("FREQ_OUT_OF_RANGE", "5 Hz is outside the device tuning range", "dev_1")}},
         "FREQ_OUT_OF_RANGE",
         "5 Hz is outside the device tuning range",
         "dev_1"},
        {"key compared in lower case",
         busy,
         {{"Corvane-Error-Bin", encodedDetail("DEVICE_BUSY", "taken", "dev_2")}},
         "DEVICE_BUSY",
         "taken",
         "dev_2"},
        {"no trailer: status message",
         busy,
         {},
         "FREQ_OUT_OF_RANGE",
         "5 Hz is outside the device tuning range",
         ""},
        {"undecodable trailer falls through",
         busy,
         {{"corvane-error-bin", "\xff\xff\xff"}},
         "FREQ_OUT_OF_RANGE",
         "5 Hz is outside the device tuning range",
         ""},
        {"empty code in trailer falls through",
         busy,
         {{"corvane-error-bin", encodedDetail("", "x", "y")}},
         "FREQ_OUT_OF_RANGE",
         "5 Hz is outside the device tuning range",
         ""},
        {"lower case before the colon",
         grpc::Status(grpc::StatusCode::UNAVAILABLE, "failed to connect: refused"),
         {},
         "UNAVAILABLE",
         "failed to connect: refused",
         ""},
        {"blank before the colon",
         grpc::Status(grpc::StatusCode::INTERNAL, "DEVICE BUSY: x"),
         {},
         "INTERNAL",
         "DEVICE BUSY: x",
         ""},
        {"colon first",
         grpc::Status(grpc::StatusCode::NOT_FOUND, ": nothing"),
         {},
         "NOT_FOUND",
         ": nothing",
         ""},
        {"no colon",
         grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "plain"),
         {},
         "FAILEDPRECONDITION",
         "plain",
         ""},
        {"unknown code number",
         grpc::Status(static_cast<grpc::StatusCode>(17), "odd"),
         {},
         "CODE(17)",
         "odd",
         ""},
    };
    for (const auto& c : cases) {
        ct::TrailerMetadata trailer;
        for (const auto& [k, v] : c.trailer) {
            // string_ref does not own its bytes; they stay in the row's strings, which outlive
            // this map.
            trailer.emplace(grpc::string_ref(k), grpc::string_ref(v));
        }
        const ct::MaybeError e = ct::FromStatusWithTrailer(c.status, &trailer);
        // The assertions that end the test guard the dereferences after them; the field checks use
        // EXPECT, so one bad row does not hide the others.
        ASSERT_TRUE(e) << c.name;
        const auto* d = e->find<ct::DaemonError>();
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->code, c.code) << c.name;
        EXPECT_EQ(d->message, c.message) << c.name;
        EXPECT_EQ(d->target, c.target) << c.name;
        // The original status must survive inside the error, even when the trailer supplied a
        // different code word.
        EXPECT_EQ(d->status.error_code(), c.status.error_code()) << c.name;
    }
    // An OK status is no failure and yields an empty MaybeError.
    EXPECT_FALSE(ct::FromStatus(grpc::Status::OK));
}

// Without a trailer, the details packed into the status have to supply the error. The message
// "something else" has no colon and could only lead to the status code's own word, so DEVICE_BUSY
// and dev_1 prove that the details were read.
TEST(FromStatusWithTrailer, StatusDetailsAreTheFallbackBeforeTheMessage) {
    corvane::tools::rpc::RpcStatus rpc;
    rpc.set_code(9);
    // A detail of another type comes first, so the lookup has to skip it and go on to the matching
    // one.
    auto* other = rpc.add_details();
    other->set_type_url("type.googleapis.com/google.rpc.DebugInfo");
    other->set_value("junk");
    auto* detail = rpc.add_details();
    detail->set_type_url("type.googleapis.com/corvane.v1.ErrorDetail");
    detail->set_value(encodedDetail("DEVICE_BUSY", "device already has a capture", "dev_1"));
    const grpc::Status st(grpc::StatusCode::FAILED_PRECONDITION, "something else", rpc.SerializeAsString());
    const auto e = ct::FromStatus(st);
    ASSERT_TRUE(e);
    EXPECT_EQ(ct::Code(e), "DEVICE_BUSY");
    EXPECT_EQ(e->find<ct::DaemonError>()->target, "dev_1");
}

// Covers the text of a daemon error with and without a target, then how searches and conversions
// behave on chains of several links.
TEST(DaemonError, TextAndChains) {
    const ct::Error plain =
        ct::Error::daemon({"DEVICE_BUSY", "device already has a capture", "", grpc::Status()});
    const ct::Error targeted =
        ct::Error::daemon({"DEVICE_BUSY", "device already has a capture", "dev_1", grpc::Status()});
    EXPECT_EQ(plain.message(), "DEVICE_BUSY: device already has a capture");
    EXPECT_EQ(targeted.message(), "DEVICE_BUSY: device already has a capture (dev_1)");

    // Builds three links: the wrapping text, an exit error with status 3, and the daemon error.
    // Code() has to pass the first two to reach DEVICE_BUSY. The message reads "tune: not running"
    // because wrap() inserts only the text of its direct cause.
    const ct::Error wrapped = ct::Error::wrap("tune: %w", ct::Error::exit(3, "not running", targeted));
    EXPECT_EQ(ct::Code(wrapped), "DEVICE_BUSY");
    EXPECT_EQ(wrapped.message(), "tune: not running");
    ASSERT_NE(ct::findExit(wrapped), nullptr);
    EXPECT_EQ(ct::findExit(wrapped)->code, 3);
    // Converting twice changes nothing: the daemon error found in the chain is returned.
    EXPECT_EQ(ct::FromError(wrapped).message(), targeted.message());

    // The empty MaybeError selects the second overload and gives an empty word, which keeps "no
    // error" distinct from "UNKNOWN".
    EXPECT_EQ(ct::Code(ct::MaybeError{}), "");
    EXPECT_EQ(ct::Code(ct::Error::text("x")), "UNKNOWN");
    EXPECT_EQ(ct::Code(ct::Error::wrap("a: %w", ct::Error::cancelled())), "CANCELED");
    EXPECT_TRUE(ct::isCancellation(ct::Error::wrap("a: %w", ct::Error::cancelled())));
    // An expired deadline is not a cancellation, although both end an operation early.
    EXPECT_FALSE(ct::isCancellation(ct::Error::deadlineExceeded()));
    EXPECT_EQ(ct::Code(ct::Error::deadlineExceeded()), "DEADLINE_EXCEEDED");

    // With no daemon error in the chain, FromError() has to make one whose status fits the
    // failure. Note the two spellings: the code word is "CANCELED", the gRPC constant CANCELLED.
    const ct::Error fromCancel = ct::FromError(ct::Error::cancelled());
    EXPECT_EQ(fromCancel.find<ct::DaemonError>()->status.error_code(), grpc::StatusCode::CANCELLED);
    EXPECT_EQ(ct::FromError(ct::Error::text("boom")).find<ct::DaemonError>()->status.error_code(),
              grpc::StatusCode::UNKNOWN);
}

// Sends a daemon error through its two outgoing forms, status and trailer, and rebuilds it as a
// receiver would.
TEST(DaemonError, ToStatusAndTrailerRoundTrip) {
    const ct::DaemonError e{"SOCKET_IN_USE", "another daemon serves it", "/tmp/s", grpc::Status()};
    const grpc::Status st = ct::ToStatus(e);
    // SOCKET_IN_USE maps to no more specific gRPC code, so the word itself travels in the message
    // and the trailer.
    EXPECT_EQ(st.error_code(), grpc::StatusCode::UNKNOWN);
    EXPECT_EQ(st.error_message(), "SOCKET_IN_USE: another daemon serves it");
    // Has to stay in a local variable: the entries of received only refer to its strings.
    const auto trailer = ct::Trailer(e);
    ASSERT_EQ(trailer.size(), 1u);
    ct::TrailerMetadata received;
    received.emplace(grpc::string_ref(trailer.begin()->first), grpc::string_ref(trailer.begin()->second));
    const auto back = ct::FromStatusWithTrailer(st, &received);
    // The target is not part of the status message, so getting it back shows that the trailer was
    // used.
    EXPECT_EQ(back->find<ct::DaemonError>()->target, "/tmp/s");
}

TEST(ReverseTables, CodeWordsAndStatusCodes) {
    // The spelling is uneven and fixed here on purpose of the comparison: some words keep their
    // underscore (NOT_FOUND), others run together (ALREADYEXISTS). A number outside the gRPC range
    // comes out as CODE(n).
    const std::pair<int, const char*> words[] = {{0, "OK"},
                                                 {1, "CANCELED"},
                                                 {2, "UNKNOWN"},
                                                 {3, "INVALID_ARGUMENT"},
                                                 {4, "DEADLINE_EXCEEDED"},
                                                 {5, "NOT_FOUND"},
                                                 {6, "ALREADYEXISTS"},
                                                 {7, "PERMISSIONDENIED"},
                                                 {8, "RESOURCEEXHAUSTED"},
                                                 {9, "FAILEDPRECONDITION"},
                                                 {10, "ABORTED"},
                                                 {11, "OUTOFRANGE"},
                                                 {12, "UNIMPLEMENTED"},
                                                 {13, "INTERNAL"},
                                                 {14, "UNAVAILABLE"},
                                                 {15, "DATALOSS"},
                                                 {16, "UNAUTHENTICATED"},
                                                 {99, "CODE(99)"}};
    for (const auto& [code, word] : words) {
        EXPECT_EQ(ct::codeForGRPC(code), word);
    }
    // Several words share one gRPC code, so this direction loses detail. DEVICE_BUSY becomes
    // FAILED_PRECONDITION, which is 9, and the table above turns 9 into FAILEDPRECONDITION, not
    // back into DEVICE_BUSY.
    const std::pair<const char*, grpc::StatusCode> codes[] = {
        {"CANCELED", grpc::StatusCode::CANCELLED},
        {"OFFSET_OUT_OF_CAPTURE", grpc::StatusCode::INVALID_ARGUMENT},
        {"BLIND_SPOT", grpc::StatusCode::INVALID_ARGUMENT},
        {"DEADLINE_EXCEEDED", grpc::StatusCode::DEADLINE_EXCEEDED},
        {"CHANNEL_NOT_FOUND", grpc::StatusCode::NOT_FOUND},
        {"DECODER_NOT_FOUND", grpc::StatusCode::NOT_FOUND},
        {"DEVICE_BUSY", grpc::StatusCode::FAILED_PRECONDITION},
        {"CREDENTIAL_REJECTED", grpc::StatusCode::FAILED_PRECONDITION},
        {"PLATFORM_UNSUPPORTED", grpc::StatusCode::UNIMPLEMENTED},
        {"INTERNAL", grpc::StatusCode::INTERNAL},
        {"DEVICE_DETACHED", grpc::StatusCode::UNAVAILABLE},
        {"PROVIDER_UNAVAILABLE", grpc::StatusCode::UNAVAILABLE},
        {"SOCKET_IN_USE", grpc::StatusCode::UNKNOWN},
        {"UNKNOWN", grpc::StatusCode::UNKNOWN},
    };
    for (const auto& [word, code] : codes) {
        EXPECT_EQ(ct::GRPCCode(word), code) << word;
    }
}

} // namespace
