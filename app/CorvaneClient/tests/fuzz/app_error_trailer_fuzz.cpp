// A failed call's trailer as the daemon (or anything on its socket) may send it: the input is split
// at 0xFF 0xFE into corvane-error-bin values. The error is always built, with a code, and a code
// from the trailer carries that detail's own message.

#include "FuzzCheck.hpp"

#include "CorvaneClient/Link/CorvaneError.hpp"

#include <corvane/v1/common.pb.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> values;
    std::size_t start = 0;
    for (;;) {
        const auto cut = input.find("\xFF\xFE", start);
        values.push_back(input.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos) {
            break;
        }
        start = cut + 2;
    }
    corvane::app::CorvaneError::Trailer trailer;
    for (const auto& v : values) {
        trailer.emplace(grpc::string_ref(corvane::app::CorvaneError::trailerKey), grpc::string_ref(v));
    }
    const grpc::Status status(grpc::StatusCode::FAILED_PRECONDITION, "CODE: status message");
    const auto error = corvane::app::CorvaneError::fromCall(status, trailer);
    FUZZ_CHECK(!error.code().empty());
    FUZZ_CHECK(error.status() == grpc::StatusCode::FAILED_PRECONDITION);
    bool fromTrailer = false;
    for (const auto& v : values) {
        corvane::v1::ErrorDetail d;
        if (d.ParseFromString(v) && !d.code().empty()) {
            FUZZ_CHECK(error.code() == d.code() && error.message() == d.message() &&
                       error.target() == d.target());
            fromTrailer = true;
            break;
        }
    }
    if (!fromTrailer) {
        FUZZ_CHECK(error.code() == "FAILED_PRECONDITION" && error.message() == "CODE: status message");
    }
    return 0;
}
