#pragma once

#include <type_traits>
#include <utility>

namespace corvane::engine::BlockingWork {

// Runs one blocking call (USB enumeration, a driver open, a connect, a join) for an operation. Our
// operations already block their caller's thread, so the body runs inline: its value comes back and
// whatever it throws (an EngineError included) reaches the caller unchanged. Kept as the one seam
// where such calls are made. A thread spawned here would be named "blockwork".
template <typename Body> auto run(Body&& body) -> std::invoke_result_t<Body&&> {
    return std::forward<Body>(body)();
}

} // namespace corvane::engine::BlockingWork
