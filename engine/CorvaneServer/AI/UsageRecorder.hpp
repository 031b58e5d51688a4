#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneServer/ClientContext.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {

class Ledger;
class SessionStore;

// The one place where the daemon books a UsageReport: the ledger stores and folds it, the session
// publishes the changed line, the provider's key is stamped as used and, when that changed the key
// list, the session publishes the new list. Shared by the Usage service and the job store; it holds no
// lock and keeps nothing between calls, so concurrent bookings only meet in the objects it calls.
class UsageRecorder {
public:
    // The key list and its change number, as the credential store reads them together.
    struct VersionedAIState {
        corvane::v1::AIState state;
        std::uint64_t version = 0;
    };
    // Stamps the provider's key as used at atNs. Answers the key list and its number when a key of that
    // provider is listed, nothing otherwise. Absent until the credential store exists: then no key-list
    // event ever follows a booking.
    using CredentialHook =
        std::function<std::optional<VersionedAIState>(const std::string& provider, std::int64_t atNs)>;

    UsageRecorder(std::shared_ptr<Ledger> ledger, std::shared_ptr<SessionStore> store,
                  CredentialHook credentials = {});

    Ledger& ledger() const noexcept { return *ledger_; }

    // Books the report for `by` and returns once every step is done. The report's own at_ns is
    // replaced by the daemon's wall-clock time, so a report counts for the day it was booked. Never fails.
    void record(const corvane::v1::UsageReport& report, const ClientContext& by) const;

private:
    std::shared_ptr<Ledger> ledger_;
    CredentialHook credentials_;
    std::shared_ptr<SessionStore> store_;
};

} // namespace corvane::server
