/*
 * Refuses a shell target unless `creatorKind` is exactly "cli" or "app"; every other target, and
 * one with no case set, passes whatever the kind.
 */
#include "CorvaneServer/Decoders/NotifyTargetCheck.hpp"

#include "EngineCore/EngineError.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {

void checkNotifyTarget(const v1::NotifyTarget& target, std::string_view creatorKind) {
    // The comparison is case-sensitive, so "CLI" or an empty kind is refused.
    if (target.target_case() == v1::NotifyTarget::kShell && creatorKind != "cli" && creatorKind != "app") {
        throw engine::EngineError::failedPrecondition("the shell notifier runs a command on this computer "
                                                      "for every record; only corv and the app may set it",
                                                      "notify");
    }
}

} // namespace corvane::server
