#pragma once

#include "pkg/corvane/link/MetadataKeys.hpp"

#include <grpcpp/support/status.h>
#include <grpcpp/support/string_ref.h>

#include <exception>
#include <map>
#include <optional>
#include <string>

namespace corvane::app {

// The one error value of the app's daemon link: the daemon's code, message and target when it sent
// them, else a code derived from the call's status.
class CorvaneError : public std::exception {
public:
    static constexpr const char* trailerKey = link::kErrorTrailerKey;
    static constexpr const char* unknown = "UNKNOWN";
    static constexpr const char* unavailable = "UNAVAILABLE";
    static constexpr const char* canceled = "CANCELED";
    static constexpr const char* deadlineExceeded = "DEADLINE_EXCEEDED";
    static constexpr const char* notFound = "NOT_FOUND";

    using Trailer = std::multimap<grpc::string_ref, grpc::string_ref>;

    CorvaneError(std::string code, std::string message, std::string target = {},
                 std::optional<grpc::StatusCode> status = std::nullopt);

    // A failed call: the first corvane-error-bin value that decodes with a code wins, else the
    // status code's word with the status message kept whole.
    static CorvaneError fromCall(const grpc::Status& status, const Trailer& trailer);
    // Any other failure: UNKNOWN with the failure's own text (a CorvaneError is returned as it is).
    static CorvaneError from(const std::exception& error);
    static CorvaneError fromCurrentException();

    // The word of a status code that no trailer explained.
    static std::string codeFor(grpc::StatusCode status);

    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::string& target() const { return target_; }
    const std::optional<grpc::StatusCode>& status() const { return status_; }

    // "message [CODE]", or the code alone when there is no message.
    std::string description() const;
    bool daemonUnreachable() const { return code_ == unavailable; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const CorvaneError& a, const CorvaneError& b) {
        return a.code_ == b.code_ && a.message_ == b.message_ && a.target_ == b.target_ &&
               a.status_ == b.status_;
    }

private:
    std::string code_;
    std::string message_;
    std::string target_;
    std::optional<grpc::StatusCode> status_;
    std::string description_;
};

} // namespace corvane::app
