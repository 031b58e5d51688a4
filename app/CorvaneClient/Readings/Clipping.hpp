#pragma once

#include "CorvaneClient/Recordings/Recordings.hpp"

#include <corvane/v1/common.pb.h>
#include <corvane/v1/control.pb.h>
#include <corvane/v1/telemetry.pb.h>
#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app {

using GainStates = google::protobuf::RepeatedPtrField<corvane::v1::GainState>;
using GainElements = google::protobuf::RepeatedPtrField<corvane::v1::GainElement>;

// A capture whose converter clips, with advice that depends on the radio's gain stages. A stage is
// every gain element but a two-position switch (exactly two valid values and no step).
struct FailureState {
    static constexpr double clippingFloor = 1e-4;
    static constexpr double clippingExitFraction = 5e-5;

    uint64_t clipped = 0;
    uint64_t total = 0;
    bool gainAuto = false;
    bool gainAtMinimum = false;
    std::vector<std::string> lower; // stages to lower

    // Clipping when the clipped fraction reaches 1e-4, or 5e-5 while it is already named.
    static std::optional<FailureState> name(const std::optional<corvane::v1::CaptureLevel>& level,
                                            const GainStates& gains, const GainElements& elements,
                                            const std::optional<FailureState>& previous);
    static bool gainAutoIn(const GainStates& gains);
    // At least one stage, and every stage manual at its lowest setting.
    static bool gainAtMinimumIn(const GainStates& gains, const GainElements& elements);
    // With two stages or more, the manual ones above their lowest setting.
    static std::vector<std::string> stagesToLower(const GainStates& gains, const GainElements& elements);
    static std::vector<std::pair<corvane::v1::GainElement, std::optional<corvane::v1::GainState>>>
    stages(const GainStates& gains, const GainElements& elements);
    // "Lower the gain", "Lower the LNA gain", "Lower the LNA, MIX or VGA gain".
    static std::string lowerWords(const std::vector<std::string>& names);

    std::string headline() const { return "The radio is clipping"; }
    // "5 of 100000 samples (0.01 %) hit the converter's rails with the gain on auto. …"
    std::string detail() const;
    bool namesGain() const { return !gainAtMinimum; }

    friend bool operator==(const FailureState&, const FailureState&) = default;
};

// Clipping shown once it has lasted 1 s of samples and cleared once it has been gone 2 s.
struct FailureHold {
    static constexpr double raiseSeconds = 1;
    static constexpr double clearSeconds = 2;

    std::optional<FailureState> state;
    std::optional<std::string> captureID;
    std::optional<uint64_t> runStart; // first sample of the pending raise or clear

    void reset() { *this = FailureHold(); }
    std::optional<FailureState> fold(const corvane::v1::CaptureLevel& level,
                                     const corvane::v1::SampleTime& at, uint64_t sampleRate,
                                     const GainStates& gains, const GainElements& elements);

    friend bool operator==(const FailureHold&, const FailureHold&) = default;
};

// A half-open range of row ages, 0 the newest row.
struct RowAges {
    int64_t first = 0;
    int64_t end = 0;
    friend bool operator==(const RowAges&, const RowAges&) = default;
};

// For each waterfall row, its sample index and capture and whether clipping fell on it. Row r lives
// in slot r mod capacity.
struct ClippedRows {
    int64_t capacity = 0;
    std::vector<uint64_t> sampleIndex;
    std::vector<std::string> captureID;
    std::vector<uint8_t> flags;
    int64_t count = 0;

    // A capacity of 0 or less is a programming error: it aborts with a message.
    explicit ClippedRows(int64_t capacity);
    void reset();
    void append(uint64_t sampleIndex, const std::string& captureID);
    // Flags the held rows whose sample index lies in [from, to]; the number flagged.
    int64_t markClipped(uint64_t from, uint64_t to);
    // The same, only for the rows of one capture.
    int64_t markClipped(uint64_t from, uint64_t to, const std::string& captureID);
    // The rows a clipping level covers.
    int64_t mark(const corvane::v1::CaptureLevel& level, const corvane::v1::SampleTime& at);
    // The runs of held rows inside a kept recording part of their capture, newest first.
    std::vector<RowAges> keptRuns(const std::vector<RecordingPart>& parts) const;

    friend bool operator==(const ClippedRows&, const ClippedRows&) = default;

private:
    int64_t markHeld(uint64_t from, uint64_t to, const std::string* captureID);
};

} // namespace corvane::app
