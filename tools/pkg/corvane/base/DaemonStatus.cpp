/*
 * Translates between gRPC statuses and daemon errors in both directions. On the receiving side
 * FromStatusWithTrailer tries the structured sources before the plain text of the status, because
 * only an ErrorDetail carries a target. On the sending side ToStatus and Trailer produce the forms
 * those readers understand. FromError covers errors that never had a status by making one up from
 * their kind.
 */
#include "pkg/corvane/base/DaemonStatus.hpp"

#include "pkg/corvane/base/Format.hpp"
#include "proto/rpc_status.pb.h"

#include <corvane/v1/common.pb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace corvane::tools {

namespace v1 = corvane::v1;

namespace {

Error fromDetail(const v1::ErrorDetail& d, const grpc::Status& status) {
    return Error::daemon(DaemonError{d.code(), d.message(), d.target(), status});
}

// None means "try the next source", whether the trailer is absent, does not parse or has an empty
// code. It is not an error of its own.
std::optional<Error> fromTrailer(const grpc::Status& status, const TrailerMetadata* trailer) {
    if (trailer == nullptr) {
        return std::nullopt;
    }
    for (const auto& [key, value] : *trailer) {
        // The key is a string_ref with an explicit length and no promised terminator, hence the
        // view built from data and size.
        if (LowerASCII(std::string_view(key.data(), key.size())) != kErrorTrailerKey) {
            continue;
        }
        // Only the first value counts.
        v1::ErrorDetail detail;
        if (detail.ParseFromArray(value.data(), static_cast<int>(value.size())) && !detail.code().empty()) {
            return fromDetail(detail, status);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The status details are bytes holding an encoded RpcStatus, which in turn holds a list of typed
// entries. Bytes that do not parse count as no details.
std::optional<Error> fromDetails(const grpc::Status& status) {
    if (status.error_details().empty()) {
        return std::nullopt;
    }
    rpc::RpcStatus parsed;
    if (!parsed.ParseFromString(status.error_details())) {
        return std::nullopt;
    }
    const std::string wanted = v1::ErrorDetail::descriptor()->full_name();
    for (const auto& any : parsed.details()) {
        // Only the part after the last slash names the type, so "prefix/corvane.v1.ErrorDetail"
        // and the bare name both match.
        const auto slash = any.type_url().rfind('/');
        const std::string name =
            slash == std::string::npos ? any.type_url() : any.type_url().substr(slash + 1);
        v1::ErrorDetail detail;
        // The name is checked before parsing because protobuf bytes do not state their type, and
        // another message could parse as an ErrorDetail by accident. An entry that fails either
        // test is skipped and the search goes on.
        if (name == wanted && detail.ParseFromString(any.value())) {
            return fromDetail(detail, status);
        }
    }
    return std::nullopt;
}

// "CODE: message" when everything before the first colon is A-Z, 0-9 or "_".
std::optional<std::pair<std::string, std::string>> splitCodeMessage(const std::string& s) {
    // Only the first colon splits: "DEVICE_IO: usb: gone" gives "DEVICE_IO" and "usb: gone".
    // "Socket closed: x" fails on its lower-case letters, and a leading colon leaves no code at
    // all.
    const auto colon = s.find(':');
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    for (size_t i = 0; i < colon; ++i) {
        const char c = s[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return std::nullopt;
        }
    }
    return std::make_pair(s.substr(0, colon), std::string(TrimSpace(std::string_view(s).substr(colon + 1))));
}

} // namespace

// An ok status ends the matter before the trailer is looked at. Any other status yields an error,
// as the last step needs nothing but the numeric code.
MaybeError FromStatusWithTrailer(const grpc::Status& status, const TrailerMetadata* trailer) {
    if (status.ok()) {
        return std::nullopt;
    }
    if (auto e = fromTrailer(status, trailer)) {
        return e;
    }
    if (auto e = fromDetails(status)) {
        return e;
    }
    const std::string& msg = status.error_message();
    if (auto split = splitCodeMessage(msg)) {
        return Error::daemon(DaemonError{split->first, split->second, "", status});
    }
    // The whole message is kept when it holds no code word: status 14 with "connection refused"
    // becomes code "UNAVAILABLE" with that same text.
    return Error::daemon(DaemonError{codeForGRPC(status.error_code()), msg, "", status});
}

MaybeError FromStatus(const grpc::Status& status) {
    return FromStatusWithTrailer(status, nullptr);
}

// An existing daemon error is returned with the status it already has. Otherwise the result is
// built from the error's kind, and the given error is passed along with it.
Error FromError(const Error& error) {
    if (const Error* d = error.link<DaemonError>()) {
        return *d;
    }
    // These defaults stand for every kind other than cancellation and deadline. GRPCCode maps each
    // of the three words used here back to the status code set beside it.
    std::string code = "UNKNOWN";
    grpc::StatusCode rpc = grpc::StatusCode::UNKNOWN;
    if (error.is<CancelledError>()) {
        code = "CANCELED";
        rpc = grpc::StatusCode::CANCELLED;
    } else if (error.is<DeadlineError>()) {
        code = "DEADLINE_EXCEEDED";
        rpc = grpc::StatusCode::DEADLINE_EXCEEDED;
    }
    const std::string text = error.message();
    return Error::daemon(DaemonError{code, text, "", grpc::Status(rpc, text)}, error);
}

std::string codeForGRPC(int code) {
    // The position in the array is the numeric status code, 0 to 16, so the order must follow
    // grpc::StatusCode. Numbers outside it, negative ones included, are spelled out as "CODE(n)".
    static const std::array<const char*, 17> words = {
        "OK",        "CANCELED",       "UNKNOWN",          "INVALID_ARGUMENT",  "DEADLINE_EXCEEDED",
        "NOT_FOUND", "ALREADYEXISTS",  "PERMISSIONDENIED", "RESOURCEEXHAUSTED", "FAILEDPRECONDITION",
        "ABORTED",   "OUTOFRANGE",     "UNIMPLEMENTED",    "INTERNAL",          "UNAVAILABLE",
        "DATALOSS",  "UNAUTHENTICATED"};
    if (code >= 0 && code < static_cast<int>(words.size())) {
        return words[static_cast<size_t>(code)];
    }
    return "CODE(" + std::to_string(code) + ")";
}

// Many words share one status code, so the mapping cannot be undone: DEVICE_BUSY and NO_DEVICE
// both become FAILED_PRECONDITION. That is why ToStatus repeats the word in the message.
grpc::StatusCode GRPCCode(const std::string& word) {
    // Built once, on the first call, and only read afterwards; C++ makes that first initialisation
    // thread-safe.
    static const std::map<std::string, grpc::StatusCode> table = [] {
        std::map<std::string, grpc::StatusCode> t;
        auto put = [&t](std::initializer_list<const char*> words, grpc::StatusCode c) {
            for (const char* w : words) {
                t.emplace(w, c);
            }
        };
        put({"CANCELED"}, grpc::StatusCode::CANCELLED);
        put({"BLIND_SPOT", "RATE_UNSUPPORTED", "INVALID_ARGUMENT", "FREQ_OUT_OF_RANGE",
             "GAIN_ELEMENT_UNKNOWN", "OFFSET_OUT_OF_CAPTURE"},
            grpc::StatusCode::INVALID_ARGUMENT);
        put({"DEADLINE_EXCEEDED"}, grpc::StatusCode::DEADLINE_EXCEEDED);
        put({"NOT_FOUND", "JOB_NOT_FOUND", "SCAN_NOT_FOUND", "SINK_NOT_FOUND", "STREAM_NOT_FOUND",
             "DEVICE_NOT_FOUND", "DECODER_NOT_FOUND", "CAPTURE_NOT_FOUND", "CHANNEL_NOT_FOUND"},
            grpc::StatusCode::NOT_FOUND);
        put({"NO_DEVICE", "DEVICE_BUSY", "DECODER_FAILED", "DEVICE_SWEEPING", "PROVIDER_REFUSED",
             "CREDENTIAL_MISSING", "CREDENTIAL_REJECTED", "FAILED_PRECONDITION"},
            grpc::StatusCode::FAILED_PRECONDITION);
        put({"UNIMPLEMENTED", "MODE_UNSUPPORTED", "PLATFORM_UNSUPPORTED"}, grpc::StatusCode::UNIMPLEMENTED);
        put({"INTERNAL"}, grpc::StatusCode::INTERNAL);
        put({"DEVICE_IO", "UNAVAILABLE", "DEVICE_DETACHED", "PROVIDER_UNAVAILABLE"},
            grpc::StatusCode::UNAVAILABLE);
        return t;
    }();
    // The match is exact and case-sensitive, and a word that is not listed becomes UNKNOWN.
    const auto it = table.find(word);
    return it == table.end() ? grpc::StatusCode::UNKNOWN : it->second;
}

// The message has the shape splitCodeMessage reads: DEVICE_BUSY with "in use" travels as
// "DEVICE_BUSY: in use", so the word survives without the trailer. The target does not.
grpc::Status ToStatus(const DaemonError& error) {
    return grpc::Status(GRPCCode(error.code), error.code + ": " + error.message);
}

// Carries the target as well as code and message. The value is binary protobuf, which gRPC
// metadata accepts only under a key ending in "-bin".
std::multimap<std::string, std::string> Trailer(const DaemonError& error) {
    v1::ErrorDetail detail;
    detail.set_code(error.code);
    detail.set_message(error.message);
    detail.set_target(error.target);
    return {{kErrorTrailerKey, detail.SerializeAsString()}};
}

} // namespace corvane::tools
