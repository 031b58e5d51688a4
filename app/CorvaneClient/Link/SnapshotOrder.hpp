#pragma once

namespace corvane::v1 {
class GetStateResponse;
} // namespace corvane::v1

namespace corvane::app {

// Sorts a snapshot's ten lists and its usage lines by their identifiers, stably, so equal keys keep
// the daemon's order; nested lists (gains, turns) stay as sent.
void sortSnapshot(corvane::v1::GetStateResponse& snapshot);

} // namespace corvane::app
