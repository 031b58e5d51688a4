#pragma once

#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Readings/ViewWindow.hpp"

#include <corvane/v1/jobs.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::app {

// A band sweep run by the daemon as a scan job.
struct Sweep {
    // A group's members from its lowest to its highest edge; a band without resolvable parts itself.
    static HzRange span(const Band& band, const std::vector<Band>& bands);
    // The resolved members' ranges in the order of the parts, else the band's own.
    static std::vector<HzRange> ranges(const Band& band, const std::vector<Band>& bands);
    static corvane::v1::ScanConfig config(const Band& band, const std::vector<Band>& bands,
                                          const std::string& deviceID);
    static corvane::v1::StartJobRequest request(const Band& band, const std::vector<Band>& bands,
                                                const std::string& deviceID);
    // The scan named by the first "corv://scans/<id>" result.
    static std::optional<std::string> scanID(const corvane::v1::Job& job);
};

// The numbers of a scan job's "sweeping N steps" and "step I/N, K found".
struct SweepProgress {
    std::string detail;
    std::optional<int64_t> steps;
    std::optional<int64_t> step;
    std::optional<int64_t> found;

    explicit SweepProgress(std::string statusDetail);
    // "Sweeping VHF marine, 12 steps…", else the detail as it came.
    std::string words(const Band& band) const;

    friend bool operator==(const SweepProgress&, const SweepProgress&) = default;
};

struct SweepHit {
    uint64_t hz = 0;
    double snrDb = 0;
    uint32_t bandwidthHz = 0;
    uint32_t looks = 0;
    uint32_t looksPossible = 0;
    std::optional<std::string> name; // the plan channel at hz
    std::optional<uint64_t> channelHz;

    uint64_t id() const { return hz; }
    // The plan channel's frequency, else hz to the nearest 100 Hz.
    uint64_t tuneHz() const;
    std::string label() const;

    friend bool operator==(const SweepHit&, const SweepHit&) = default;
};

struct SweepResult {
    static constexpr const char* emptyWords =
        "Nothing on the air right now; repeaters and towers key up briefly";

    std::vector<SweepHit> hits; // strongest first
    std::optional<HzRange> covered;

    SweepResult() = default;
    SweepResult(std::vector<SweepHit> hits, std::optional<HzRange> covered)
        : hits(std::move(hits)), covered(covered) {}
    // The detections inside the band's ranges, named after plan channels.
    SweepResult(const corvane::v1::Scan& scan, const Band& band, const std::vector<Band>& bands);
    // "covered 144.000 MHz to 145.000 MHz of the 144.000 MHz to 146.000 MHz asked for" when the scan
    // missed more than 1 kHz at either end.
    std::optional<std::string> coverageWords(const Band& band, const std::vector<Band>& bands) const;

    friend bool operator==(const SweepResult&, const SweepResult&) = default;
};

struct SweepOutcome {
    struct Running {
        SweepProgress progress;
        friend bool operator==(const Running&, const Running&) = default;
    };
    struct Found {
        SweepResult result;
        friend bool operator==(const Found&, const Found&) = default;
    };
    struct Empty {
        SweepResult result;
        friend bool operator==(const Empty&, const Empty&) = default;
    };
    struct Failed {
        std::string detail;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    std::variant<Running, Found, Empty, Failed, Cancelled> value;

    // None for a completed job without its scan, and for an unknown state.
    static std::optional<SweepOutcome> from(const corvane::v1::Job& job,
                                            const std::optional<corvane::v1::Scan>& scan, const Band& band,
                                            const std::vector<Band>& bands);

    friend bool operator==(const SweepOutcome&, const SweepOutcome&) = default;
};

} // namespace corvane::app
