#include "Session/AppSession.hpp"

#include <type_traits>

namespace corvane::app {

std::string AppSession::words(const SweepOutcome& outcome) {
    return std::visit(
        [](const auto& o) -> std::string {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, SweepOutcome::Running>) {
                return "running, " + o.progress.detail;
            } else if constexpr (std::is_same_v<T, SweepOutcome::Found>) {
                const size_t n = o.result.hits.size();
                return n == 1 ? std::string("1 hit") : std::to_string(n) + " hits";
            } else if constexpr (std::is_same_v<T, SweepOutcome::Empty>) {
                return "nothing on the air";
            } else if constexpr (std::is_same_v<T, SweepOutcome::Failed>) {
                return "failed: " + o.detail;
            } else {
                return "cancelled";
            }
        },
        outcome.value);
}

} // namespace corvane::app
