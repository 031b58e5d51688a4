#pragma once

#include <cstdint>
#include <memory>

#include "EngineCore/DeliveryPolicy.hpp"
#include "EngineCore/SpectrumAccumulation.hpp"
#include "EngineCore/SpectrumSink.hpp"
#include "EngineCore/SpectrumSubscription.hpp"

namespace corvane::engine {

// A capture's spectrum subscriptions, as consumers see them. Shared by reference.
class SpectrumLadder {
public:
    virtual ~SpectrumLadder() = default;

    // Registers the sink for rows of the capture's spectrum. The request may be rounded; the answer
    // holds what will really be delivered and a fresh StreamID. Never fails.
    virtual SpectrumSubscription subscribe(std::int64_t bins, double rowsPerSecond,
                                           SpectrumAccumulation accumulation, DeliveryPolicy policy,
                                           std::shared_ptr<SpectrumSink> sink) = 0;
    // No row goes to the subscription's sink from the next block on; an unknown one is ignored.
    virtual void cancel(const SpectrumSubscription& subscription) = 0;
};

} // namespace corvane::engine
