#pragma once

#include "pkg/corvane/base/StreamQueue.hpp"

#include <functional>
#include <memory>

namespace corvane::tools::cli {

// While a subscriber is registered, each SIGINT and SIGTERM goes to it; otherwise the first one
// cancels the run. The sink runs on the signal thread and must not block.
void subscribeSignals(std::function<void(int)> sink);
void unsubscribeSignals();
// Hands the signal to the subscriber; false when there is none.
bool deliverSignal(int sig);
// A subscriber that puts each signal into the queue without ever waiting: a full queue drops it.
std::function<void(int)> queueSignals(std::shared_ptr<StreamQueue<int>> queue);

} // namespace corvane::tools::cli
