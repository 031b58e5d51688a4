/*
 * Prepares the gRPC context of one call from the caller's context and identity, and turns a failed
 * status into an error.
 */
#include "pkg/corvane/CallContext.hpp"

#include "pkg/corvane/link/MetadataKeys.hpp"
#include "pkg/corvane/link/PrintableMetadata.hpp"

#include <chrono>

namespace corvane::tools {

CallContext::CallContext(const Context& ctx, const ClientIdentity& identity) {
    cc_.AddMetadata(link::kClientIdKey, link::printableMetadata(identity.id));
    cc_.AddMetadata(link::kClientKindKey, link::printableMetadata(identity.kind));
    cc_.AddMetadata(link::kClientLabelKey, link::printableMetadata(identity.label));
    if (ctx.hasDeadline()) {
        // The time left is carried over, because the two clocks may count from different starting
        // points.
        const auto left = ctx.deadline() - Clock::now();
        cc_.set_deadline(std::chrono::system_clock::now() +
                         std::chrono::duration_cast<std::chrono::system_clock::duration>(left));
    }
    if (ctx.stopToken().stop_possible()) {
        // The callback captures this; stop_ is declared after cc_, so it is destroyed first.
        stop_.emplace(ctx.stopToken(), std::function<void()>([this] { cc_.TryCancel(); }));
    }
}

Error CallContext::failure(const grpc::Status& status) {
    // gRPC allows this read only once the call has finished.
    const TrailerMetadata& trailer = cc_.GetServerTrailingMetadata();
    return *FromStatusWithTrailer(status, &trailer);
}

} // namespace corvane::tools
