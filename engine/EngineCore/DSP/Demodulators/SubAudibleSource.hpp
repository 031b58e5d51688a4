#pragma once

#include "EngineCore/FloatRing.hpp"

#include <memory>

namespace corvane::engine {

// Offered by the narrow-FM demodulator: the sub-audible band (CTCSS and DCS) pushed into a ring.
class SubAudibleSource {
public:
    virtual ~SubAudibleSource() = default;

    // The deviation in Hz that a discriminator output of 1.0 stands for.
    virtual double fullScaleDeviationHz() const = 0;
    // While set, every process pushes the band, sampled at subAudibleRate, into this ring as its
    // single producer; null means no tap.
    virtual std::shared_ptr<FloatRing> subAudibleTap() const = 0;
    virtual void setSubAudibleTap(std::shared_ptr<FloatRing> ring) = 0;
    // S/s of what is pushed; 0 when no tap can be made.
    virtual double subAudibleRate() const = 0;
};

} // namespace corvane::engine
