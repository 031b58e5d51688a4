#include "Session/AppSession.hpp"

#include <string>

namespace corvane::app {

void AppSession::chartDrag(uint64_t hz, bool ended) {
    if (!dragFromHz_) {
        dragFromHz_ = hz;
        services_.log->log("tune", "drag from " + std::to_string(hz) + " Hz");
    }
    setPointerHz(hz);
    // Moves while dragging are quiet pans; the release settles the channel as a plain tune.
    tune(hz, !ended);
    if (ended) {
        services_.log->log("tune", "drag end at " + std::to_string(hz) + " Hz");
        dragFromHz_.reset();
    }
}

} // namespace corvane::app
