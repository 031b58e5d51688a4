/*
 * Passes signal numbers to one subscriber at a time, under a mutex.
 */
#include "internal/cli/Signals.hpp"

#include <mutex>

namespace corvane::tools::cli {

namespace {

std::mutex mu;
std::function<void(int)> subscriber;

} // namespace

void subscribeSignals(std::function<void(int)> sink) {
    std::lock_guard lock(mu);
    subscriber = std::move(sink);
}

void unsubscribeSignals() {
    std::lock_guard lock(mu);
    subscriber = nullptr;
}

bool deliverSignal(int sig) {
    // Held during the callback, so unsubscribing waits for a running one, and the callback must
    // not subscribe or unsubscribe.
    std::lock_guard lock(mu);
    if (!subscriber) {
        return false;
    }
    subscriber(sig);
    return true;
}

} // namespace corvane::tools::cli
