#pragma once

#include "pkg/corvane/base/Error.hpp"

#include <chrono>
#include <memory>
#include <stop_token>
#include <utility>

namespace corvane::tools {

using Clock = std::chrono::steady_clock;

// What every operation runs under: a stop token and a deadline (time_point::max() for none).
// A small value; copies share the token.
class Context {
public:
    // Never cancelled, no deadline.
    Context() = default;
    Context(std::stop_token token, Clock::time_point deadline = Clock::time_point::max())
        : token_(std::move(token)), deadline_(deadline) {}

    const std::stop_token& stopToken() const { return token_; }
    Clock::time_point deadline() const { return deadline_; }
    bool hasDeadline() const { return deadline_ != Clock::time_point::max(); }

    // Cancellation first, then the deadline; none while neither happened.
    MaybeError err() const;
    bool done() const { return err().has_value(); }

private:
    friend class CancelFunc;
    friend std::pair<Context, class CancelFunc> withCancelUntil(const Context&, Clock::time_point);
    std::stop_token token_;
    Clock::time_point deadline_ = Clock::time_point::max();
    std::shared_ptr<const void> link_; // keeps the child's source and its parent link alive
};

// Cancels the context it came with; copies cancel the same context. Calling it twice is harmless.
class CancelFunc {
public:
    CancelFunc() = default;
    void operator()() const;

private:
    friend std::pair<Context, CancelFunc> withCancelUntil(const Context&, Clock::time_point);
    std::shared_ptr<std::stop_source> source_;
};

// A child: a new stop_source linked to the parent's token by a stop_callback; its deadline is the
// earlier of the parent's and the one given.
std::pair<Context, CancelFunc> withCancelUntil(const Context& parent, Clock::time_point deadline);
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);

// A context for clean-up work: a fresh source not linked to ctx (so the caller's cancellation does
// not reach it) with its own time-out.
std::pair<Context, CancelFunc> CleanupContext(const Context& ctx, Clock::duration timeout);

} // namespace corvane::tools
