/*
 * Turns call failures and exceptions into one error type with a code, message and target. A failed
 * call prefers the detail carried in its trailer and falls back to its gRPC status; an exception
 * already of this type keeps its fields, and others get the unknown code.
 */
#include "CorvaneClient/Link/CorvaneError.hpp"

#include <corvane/v1/common.pb.h>

#include <utility>

namespace corvane::app {

CorvaneError::CorvaneError(std::string code, std::string message, std::string target,
                           std::optional<grpc::StatusCode> status)
    : code_(std::move(code)), message_(std::move(message)), target_(std::move(target)), status_(status) {
    // Reads the members, as the parameters were moved from. "bad rate" with INVALID_ARGUMENT gives
    // "bad rate [INVALID_ARGUMENT]".
    description_ = message_.empty() ? code_ : message_ + " [" + code_ + "]";
}

std::string CorvaneError::description() const {
    return description_;
}

std::string CorvaneError::codeFor(grpc::StatusCode status) {
    switch (status) {
    case grpc::StatusCode::UNAVAILABLE:
        return unavailable;
    case grpc::StatusCode::CANCELLED:
        return canceled;
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        return deadlineExceeded;
    case grpc::StatusCode::NOT_FOUND:
        return notFound;
    case grpc::StatusCode::INVALID_ARGUMENT:
        return "INVALID_ARGUMENT";
    case grpc::StatusCode::FAILED_PRECONDITION:
        return "FAILED_PRECONDITION";
    case grpc::StatusCode::UNIMPLEMENTED:
        return "UNIMPLEMENTED";
    case grpc::StatusCode::INTERNAL:
        return "INTERNAL";
    // A status without a case, such as PERMISSION_DENIED, ends here; fromCall still keeps the
    // status itself beside the code.
    default:
        return unknown;
    }
}

CorvaneError CorvaneError::fromCall(const grpc::Status& status, const Trailer& trailer) {
    // The key may occur more than once: the first entry that parses and has a code wins, and the
    // others are skipped.
    const auto [first, last] = trailer.equal_range(grpc::string_ref(trailerKey));
    for (auto it = first; it != last; ++it) {
        corvane::v1::ErrorDetail detail;
        if (!detail.ParseFromArray(it->second.data(), static_cast<int>(it->second.size()))) {
            continue;
        }
        if (detail.code().empty()) {
            continue;
        }
        return CorvaneError(detail.code(), detail.message(), detail.target(), status.error_code());
    }
    return CorvaneError(codeFor(status.error_code()), status.error_message(), {}, status.error_code());
}

CorvaneError CorvaneError::from(const std::exception& error) {
    if (const auto* own = dynamic_cast<const CorvaneError*>(&error)) {
        return *own;
    }
    return CorvaneError(unknown, error.what());
}

CorvaneError CorvaneError::fromCurrentException() {
    try {
        // Rethrows the exception being handled to learn its type, so call this only inside a catch
        // block: with none active, throw terminates the program.
        throw;
    } catch (const std::exception& e) {
        return from(e);
    } catch (...) {
        return CorvaneError(unknown, "an unknown failure");
    }
}

} // namespace corvane::app
