#include "internal/cli/shell/Signals.hpp"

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

std::function<void(int)> queueSignals(std::shared_ptr<StreamQueue<int>> queue) {
    return [queue = std::move(queue)](int sig) {
        // The signal thread is the queue's only producer, so the room it sees stays; a push with a
        // deadline of now would refuse even then, since a done context wins over room.
        if (queue->size() < queue->capacity()) {
            (void)queue->push(sig, Context());
        }
    };
}

bool deliverSignal(int sig) {
    std::lock_guard lock(mu);
    if (!subscriber) {
        return false;
    }
    subscriber(sig);
    return true;
}

} // namespace corvane::tools::cli
