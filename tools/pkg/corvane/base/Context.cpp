/*
 * Implements cancellation and deadlines as a tree of contexts. Cancelling a parent runs a callback
 * that stops the child's own source, while cancelling a child leaves the parent alone. Deadlines
 * use no timer: expiry shows only when err() compares the clock, and it does not trigger the stop
 * token.
 */
#include "pkg/corvane/base/Context.hpp"

#include <functional>
#include <optional>

namespace corvane::tools {

namespace {

// Held through the child's link_, so the parent's cancellation reaches the child only while some
// copy of the child lives.
struct Link {
    std::shared_ptr<std::stop_source> source;
    std::optional<std::stop_callback<std::function<void()>>> parent;
};

} // namespace

MaybeError Context::err() const {
    if (token_.stop_requested()) {
        return Error::cancelled();
    }
    if (hasDeadline() && Clock::now() >= deadline_) {
        return Error::deadlineExceeded();
    }
    return std::nullopt;
}

void CancelFunc::operator()() const {
    if (source_) {
        source_->request_stop();
    }
}

std::pair<Context, CancelFunc> withCancelUntil(const Context& parent, Clock::time_point deadline) {
    auto link = std::make_shared<Link>();
    link->source = std::make_shared<std::stop_source>();
    if (parent.stopToken().stop_possible()) {
        std::weak_ptr<std::stop_source> weak = link->source;
        // If the parent is already stopped, this constructor runs the callback at once and the
        // child starts out cancelled; the source must therefore exist before it.
        link->parent.emplace(parent.stopToken(), std::function<void()>([weak] {
                                 if (auto s = weak.lock()) {
                                     s->request_stop();
                                 }
                             }));
    }
    Context child(link->source->get_token(), std::min(parent.deadline(), deadline));
    child.link_ = link;
    CancelFunc cancel;
    cancel.source_ = link->source;
    return {std::move(child), std::move(cancel)};
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
    return withCancelUntil(parent, Clock::time_point::max());
}

// With 1 s left on the parent, a 5 s timeout still ends after 1 s.
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout) {
    return withCancelUntil(parent, Clock::now() + timeout);
}

std::pair<Context, CancelFunc> CleanupContext(const Context&, Clock::duration timeout) {
    return withCancelUntil(Context(), Clock::now() + timeout);
}

} // namespace corvane::tools
