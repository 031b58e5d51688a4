#pragma once

#include <corvane/v1/common.pb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::tools::bandplan {

namespace v1 = corvane::v1;

// One channel of a band's plan. A mode of DEMOD_MODE_UNSPECIFIED and a width of 0 mean the band's.
struct Channel {
    std::string Name;
    std::vector<std::string> Aliases; // the first is the short name, which names the preset
    uint64_t Hz = 0;
    v1::DemodMode Mode = v1::DEMOD_MODE_UNSPECIFIED;
    uint32_t BandwidthHz = 0;
    std::string Note;
    std::string Decoder; // the decoder that suits the channel, empty for none

    bool operator==(const Channel&) const = default;
};

// A named slice of spectrum, or a group of bands that form one service (it has Parts).
struct Band {
    std::string Name;
    std::vector<std::string> Aliases; // lower-case words; the first is the short name
    uint64_t MinHz = 0;               // both ends inside the band
    uint64_t MaxHz = 0;
    v1::DemodMode Mode = v1::DEMOD_MODE_UNSPECIFIED; // unspecified: the sideband that suits the frequency
    uint32_t BandwidthHz = 0;
    uint32_t StepHz = 0;
    std::string Note;
    std::vector<std::string> Parts; // first aliases of the member bands
    std::vector<Channel> Channels;  // the band's own plan, in plan order

    uint64_t CenterHz() const { return MinHz + (MaxHz - MinHz) / 2; }
    uint64_t WidthHz() const { return MaxHz - MinHz; }
    bool IsGroup() const { return !Parts.empty(); }
    // The channels of planOwner(): a part of a group without a plan of its own uses the group's.
    std::vector<Channel> Plan() const;
    Band planOwner() const;

    bool operator==(const Band&) const = default;
};

// A plan channel under the one word that names it without a band.
struct Preset {
    std::string Name;
    std::vector<std::string> Aliases;
    uint64_t Hz = 0;
    v1::DemodMode Mode = v1::DEMOD_MODE_UNSPECIFIED; // never unspecified
    uint32_t BandwidthHz = 0;
    std::string Description;
    std::string Note;
    std::string Band; // the owning band's Name

    bool operator==(const Preset&) const = default;
};

} // namespace corvane::tools::bandplan
