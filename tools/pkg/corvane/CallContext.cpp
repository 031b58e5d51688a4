#include "pkg/corvane/CallContext.hpp"

#include <chrono>

namespace corvane::tools {

CallContext::CallContext(const Context& ctx, const ClientIdentity& identity) {
    cc_.AddMetadata("corvane-client-id", printableMetadata(identity.id));
    cc_.AddMetadata("corvane-client-kind", printableMetadata(identity.kind));
    cc_.AddMetadata("corvane-client-label", printableMetadata(identity.label));
    if (ctx.hasDeadline()) {
        const auto left = ctx.deadline() - Clock::now();
        cc_.set_deadline(std::chrono::system_clock::now() +
                         std::chrono::duration_cast<std::chrono::system_clock::duration>(left));
    }
    if (ctx.stopToken().stop_possible()) {
        stop_.emplace(ctx.stopToken(), std::function<void()>([this] { cc_.TryCancel(); }));
    }
}

Error CallContext::failure(const grpc::Status& status) {
    const TrailerMetadata& trailer = cc_.GetServerTrailingMetadata();
    return *FromStatusWithTrailer(status, &trailer);
}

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

std::string printableMetadata(const std::string& value) {
    std::string out = value;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) {
            c = '?';
        }
    }
    return out;
}

} // namespace corvane::tools
