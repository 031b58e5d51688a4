/*
 * Holds pointers to contexts owned elsewhere, so a caller must remove() its context before
 * destroying it. One mutex guards the set and closed_, which cancelAll() sets for good; a later
 * add() then returns false.
 */
#include "pkg/corvane/link/OpenCalls.hpp"

#include <grpcpp/client_context.h>

namespace corvane::link {

bool OpenCalls::add(grpc::ClientContext* call) {
    std::lock_guard lock(mu_);
    if (closed_) {
        return false;
    }
    calls_.insert(call);
    return true;
}

void OpenCalls::remove(grpc::ClientContext* call) {
    std::lock_guard lock(mu_);
    calls_.erase(call);
}

void OpenCalls::cancelAll() {
    // TryCancel under the lock: remove() waits, so no context is destroyed meanwhile.
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto* c : calls_) {
        c->TryCancel();
    }
}

bool OpenCalls::closed() const {
    std::lock_guard lock(mu_);
    return closed_;
}

std::size_t OpenCalls::size() const {
    std::lock_guard lock(mu_);
    return calls_.size();
}

} // namespace corvane::link
