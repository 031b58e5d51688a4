// bands.json as a package may ship it: any bytes decode to a plan or fail with the reader's words,
// and every lookup on a plan that decoded answers without fault.

#include "FuzzCheck.hpp"

#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/Plans.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvane::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Band> plan;
    // Only BandFileError counts as a refusal; any other exception leaves the function and ends the
    // run as a failure.
    try {
        plan = Bands::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const BandFileError& e) {
        FUZZ_CHECK(e.what()[0] != '\0');
        return 0;
    }
    google::protobuf::RepeatedPtrField<corvane::v1::FrequencyRange> ranges;
    auto* r = ranges.Add();
    r->set_min_hz(24000000);
    r->set_max_hz(1766000000);
    for (const Band& b : plan) {
        // Both edges and the centre come from the input's own bands, so the lookups are tried
        // right on the boundaries.
        for (uint64_t hz : {b.minHz, b.maxHz, b.centerHz()}) {
            const Band* holder = Bands::band(hz, plan);
            // No band, or a band other than b, is a valid answer; a group never is.
            FUZZ_CHECK(holder == nullptr || (holder->contains(hz) && !holder->isGroup()));
            if (const auto hit = Plans::channel(hz, plan)) {
                // The smaller value is taken from the larger because both are unsigned: a channel
                // at 100 and hz at 103 give 3, where 100 - 103 would wrap to a huge number.
                const uint64_t d = hit->channel->hz > hz ? hit->channel->hz - hz : hz - hit->channel->hz;
                FUZZ_CHECK(d <= Plans::toleranceHz);
            }
            Plans::rowLabel(hz, plan);
            // Snapping is tried only when the edges are in order, and its upper bound is checked
            // only for a non-zero step.
            if (b.minHz <= b.maxHz) {
                const uint64_t snapped = b.snapped(hz);
                FUZZ_CHECK(b.stepHz == 0 || snapped <= b.maxHz);
            }
        }
        FUZZ_CHECK(Plans::ticks(b, plan).size() <= Plans::tickLimit);
        b.channelWidthHz(plan);
        b.modeWord();
        Bands::outOfRangeWords(b, ranges);
        Bands::resolve(b.name, plan);
        for (const auto& c : b.channels) {
            Plans::resolve(c.name, b, plan);
            Plans::resolveGlobal(c.name, plan);
        }
        if (b.minHz <= b.maxHz) {
            Bands::neighbours(b.minHz, b.maxHz, plan);
            Bands::abut(b.minHz, b.maxHz, b);
        }
    }
    return 0;
}
