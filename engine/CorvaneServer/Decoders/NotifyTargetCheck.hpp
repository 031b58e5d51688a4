#pragma once

#include <string_view>

namespace corvane::v1 {
class NotifyTarget;
} // namespace corvane::v1

namespace corvane::server {

// A shell target runs a command on this computer for every record, so only corv ("cli") and the app
// ("app") may set one; an agent steered by text from the air must not. The kind is the creator's
// own claim: this guards the agent paths, the socket's modes stay the access control. Throws
// FAILED_PRECONDITION with target "notify" otherwise.
void checkNotifyTarget(const v1::NotifyTarget& target, std::string_view creatorKind);

} // namespace corvane::server
