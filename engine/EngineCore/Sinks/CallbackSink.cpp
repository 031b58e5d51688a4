/*
 * Passes blocks to a stored handler until the sink is closed, and times each call as an audioWrite
 * interval.
 */
#include "EngineCore/Sinks/CallbackSink.hpp"

#include "EngineCore/Signpost.hpp"

#include <utility>

namespace corvane::engine {

CallbackSink::CallbackSink(Handler handler, AudioTap tap, const SinkID& id)
    : id_(id), tap_(tap), handler_(std::move(handler)) {}

void CallbackSink::write(SampleBuffer samples, const SampleTime& at) noexcept {
    // Calling an empty std::function throws, which would end the process in this noexcept method.
    if (closed_.load(std::memory_order_acquire) || !handler_) {
        return;
    }
    const Signpost::Token token = Signpost::begin(Signpost::Name::audioWrite);
    handler_(samples, at);
    Signpost::end(Signpost::Name::audioWrite, token);
}

} // namespace corvane::engine
