// The band plan, the bookmark file and store, groups, naming, sorting, CHIRP import, tones and the
// sidebar index. Uses Link/ and Text/.
#pragma once

#include "CorvaneClient/Text/DemodMode.hpp"

#include <corvane/v1/common.pb.h>
#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// One channel of a band's plan.
struct PlanChannel {
    std::string name;
    std::vector<std::string> aliases; // the first is the channel's identifier
    uint64_t hz = 0;
    std::string mode;         // for DemodMode::named; empty or unknown: the band decides
    uint32_t bandwidthHz = 0; // 0: the band's
    std::string note;
    std::string decoder;

    const std::string& id() const { return aliases.empty() ? name : aliases.front(); }

    friend bool operator==(const PlanChannel&, const PlanChannel&) = default;
};

// A band, or a group of bands (it has parts). Frequencies are closed ranges of hertz.
struct Band {
    std::string name;
    std::vector<std::string> aliases; // the first is the identifier a group lists it by
    uint64_t minHz = 0;
    uint64_t maxHz = 0;
    std::string mode; // a word naming no mode means the sideband rule
    uint32_t bandwidthHz = 0;
    uint32_t stepHz = 0;
    std::string note;
    std::vector<std::string> parts; // a group's member identifiers
    std::vector<PlanChannel> channels;

    const std::string& id() const { return aliases.empty() ? name : aliases.front(); }
    bool isGroup() const { return !parts.empty(); }
    uint64_t widthHz() const { return maxHz - minHz; }
    uint64_t centerHz() const { return minHz + (maxHz - minHz) / 2; }
    bool contains(uint64_t hz) const { return minHz <= hz && hz <= maxHz; }
    uint32_t fineStepHz() const { return stepHz < 1000 ? 100 : stepHz / 10; }
    // The mode's word, or the band's mode text upper-cased when it names none.
    std::string modeWord() const;

    // The band whose channels are this band's plan: itself when it has channels, else the first
    // group listing its first alias among its parts, else itself (an empty plan).
    const Band& planOwner(const std::vector<Band>& bands) const;
    const std::vector<PlanChannel>& plan(const std::vector<Band>& bands) const;
    // The smallest spacing of the plan's distinct frequencies when it has 3 or more, else stepHz.
    uint64_t channelWidthHz(const std::vector<Band>& bands) const;

    v1::DemodMode modeAt(uint64_t atHz) const;
    // LSB below 10 MHz, else USB.
    static v1::DemodMode sideband(uint64_t atHz);
    v1::DemodMode modeOf(const PlanChannel& channel) const;
    uint32_t bandwidthOf(const PlanChannel& channel) const;
    // The nearest raster point from minHz (a half step rounds up), never above maxHz.
    uint64_t snapped(uint64_t hz) const;

    friend bool operator==(const Band&, const Band&) = default;
};

// A bands.json that does not read: the key and the fault.
class BandFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BandNeighbours {
    const Band* below = nullptr;
    const Band* above = nullptr;
};

// Questions of a list of bands, searched in list order (the order decides ties). A band found is a
// pointer into the list given, which must outlive it; none is a null pointer.
struct Bands {
    // The plan the app ships, read once; empty when it could not be read (see loadProblem).
    static const std::vector<Band>& builtIn();
    // Why builtIn is empty, with the file's path: to be logged once. None when it read.
    static const std::optional<std::string>& loadProblem();
    static std::vector<Band> plain();

    // The bands of a bands.json text; BandFileError for any key missing, of the wrong type or out of
    // range (there is no partial plan).
    static std::vector<Band> decode(std::string_view text);
    // The plan of a file: empty, with the problem kept, when it is missing or does not read.
    static std::vector<Band> load(const std::optional<std::string>& path,
                                  std::optional<std::string>& problem);

    // The first band, not a group, holding the frequency.
    static const Band* band(uint64_t containingHz, const std::vector<Band>& bands);
    // NFM outside every band.
    static v1::DemodMode defaultMode(uint64_t atHz, const std::vector<Band>& bands);
    // By name or alias, lower-cased with blanks removed; groups included.
    static const Band* resolve(std::string_view text, const std::vector<Band>& bands);
    // The plain bands just below and just above a range (touching counts).
    static BandNeighbours neighbours(uint64_t lowHz, uint64_t highHz, const std::vector<Band>& bands);
    // The band lies within a tenth of the range's width of it.
    static bool abut(uint64_t lowHz, uint64_t highHz, const Band& band);
    static bool tunable(const Band& band,
                        const google::protobuf::RepeatedPtrField<v1::FrequencyRange>& ranges);
    // Why the radio cannot tune the band: "above what this radio tunes (24 – 1766 MHz)".
    static std::optional<std::string>
    outOfRangeWords(const Band& band, const google::protobuf::RepeatedPtrField<v1::FrequencyRange>& ranges);

    // The sidebar's rows: every group and every band no group lists, by minHz (ties in plan order).
    static std::vector<Band> sidebar(const std::vector<Band>& bands);
    static std::vector<const Band*> sidebarBands(const std::vector<Band>& bands);
    // The first group listing the band's id among its parts.
    static const Band* group(const Band& of, const std::vector<Band>& bands);
    // The row of the band holding the frequency: its group, else the band itself.
    static const Band* sidebarRow(uint64_t forHz, const std::vector<Band>& bands);
};

} // namespace corvane::app
