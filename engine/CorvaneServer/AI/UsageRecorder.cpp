#include "CorvaneServer/AI/UsageRecorder.hpp"

#include <utility>

#include "CorvaneServer/AI/Ledger.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

UsageRecorder::UsageRecorder(std::shared_ptr<Ledger> ledger, std::shared_ptr<SessionStore> store,
                             CredentialHook credentials)
    : ledger_(std::move(ledger)), credentials_(std::move(credentials)), store_(std::move(store)) {}

void UsageRecorder::record(const corvane::v1::UsageReport& report, const ClientContext& by) const {
    corvane::v1::UsageReport booked = report;
    booked.set_at_ns(engine::WallClock::nowNs());
    const Ledger::Added added = ledger_->add(booked);
    // The session publishes only a newer version per line, so racing bookings never show a total
    // going backwards.
    store_->publishUsage(added.line, added.version, by);
    if (!credentials_)
        return;
    if (const auto keys = credentials_(booked.provider(), added.line.last_at_ns()))
        store_->publishAI(keys->state, keys->version, by);
}

} // namespace corvane::server
