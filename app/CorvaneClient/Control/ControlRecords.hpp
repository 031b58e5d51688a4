/*
 * Holds the state of the main window, the records nested in it and the extent of a snapshot as
 * plain values that can be compared and written as JSON. ControlViewState is the root and owns the
 * nested records by value. An optional member may be absent on reading; a plain member is required
 * there, and its initial value serves only records built in code. Equality is defaulted
 * throughout, so a new member joins it without further work, but json and fromJSON must be
 * extended by hand.
 */
#pragma once

#include "CorvaneClient/Control/ControlJSON.hpp"
#include "CorvaneClient/Control/ShotStage.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// The records a state or snapshot answer carries. Every key is written, an absent value as null;
// reading takes a missing key or null as absent and fails on the first wrong key, named, in each
// record's fixed order.

// The frequency window of the FFT view; spanHz is set when it is made and never recomputed.
struct ControlView {
    uint64_t loHz = 0;
    uint64_t hiHz = 0;
    // Stored and sent as its own value. Code that changes loHz or hiHz on an existing view has to
    // set this too.
    uint64_t spanHz = 0;
    std::optional<uint64_t> thumbLoHz;
    std::optional<uint64_t> thumbHiHz;
    std::optional<std::string> edge;

    // fromJSON needs this one: it starts from an empty view and fills the members in, bypassing
    // the clamped span of the other constructor.
    ControlView() = default;
    // The order is low before high for both pairs, and all four are integers in Hz, so the
    // compiler does not notice swapped arguments.
    ControlView(uint64_t loHz, uint64_t hiHz, std::optional<uint64_t> thumbLoHz = std::nullopt,
                std::optional<uint64_t> thumbHiHz = std::nullopt,
                std::optional<std::string> edge = std::nullopt);

    nlohmann::json json() const;
    static ControlView fromJSON(const nlohmann::json& value);
    // The stored span takes part in the comparison, so two views with the same edges but different
    // spans are unequal.
    friend bool operator==(const ControlView&, const ControlView&) = default;
};

// Two edges without a derived span, unlike ControlView; nothing here requires hiHz to be the
// larger one.
struct ControlSpan {
    uint64_t loHz = 0;
    uint64_t hiHz = 0;

    nlohmann::json json() const;
    static ControlSpan fromJSON(const nlohmann::json& value);
    friend bool operator==(const ControlSpan&, const ControlSpan&) = default;
};

struct ControlTransport {
    std::optional<std::string> tuning;
    std::optional<std::string> squelchCaption;
    // Three states: absent, false and true. Test has_value() before the value, as a plain truth
    // test only tells whether it is set.
    std::optional<bool> squelchCaptionShort;
    std::string squelchWords;

    nlohmann::json json() const;
    static ControlTransport fromJSON(const nlohmann::json& value);
    friend bool operator==(const ControlTransport&, const ControlTransport&) = default;
};

struct ControlAssistant {
    struct Turn {
        std::string role;
        std::string text;
        bool stopped = false;

        nlohmann::json json() const;
        static Turn fromJSON(const nlohmann::json& value);
        friend bool operator==(const Turn&, const Turn&) = default;
    };
    struct Button {
        std::string id;
        std::string title;
        bool enabled = false;

        nlohmann::json json() const;
        static Button fromJSON(const nlohmann::json& value);
        friend bool operator==(const Button&, const Button&) = default;
    };

    // Kept in the order of the JSON array in both directions, which also makes the order count in
    // comparisons.
    std::vector<Turn> turns;
    std::optional<std::string> state;
    bool thinking = false;
    std::string input;
    bool inputFocused = false;
    bool stopShown = false;
    std::vector<Button> buttons;
    std::optional<std::string> question;
    std::optional<std::string> note;

    nlohmann::json json() const;
    static ControlAssistant fromJSON(const nlohmann::json& value);
    friend bool operator==(const ControlAssistant&, const ControlAssistant&) = default;
};

// What a snapshot covers; written only.
struct ControlSnapshot {
    double scale = 1;
    double widthPt = 0;
    double heightPt = 0;
    // Keyed by region, so a region has at most one rectangle; a region without one is simply left
    // out of the map and of the JSON.
    std::map<ShotRegion, ShotRegions::Rect> regions;

    nlohmann::json json() const;
    friend bool operator==(const ControlSnapshot&, const ControlSnapshot&) = default;
};

struct ControlWindowSize {
    double width = 0;
    double height = 0;
    double minWidth = 0;
    double minHeight = 0;

    nlohmann::json json() const;
    static ControlWindowSize fromJSON(const nlohmann::json& value);
    // Compares the doubles exactly, without a tolerance, and a size holding NaN is not even equal
    // to itself.
    friend bool operator==(const ControlWindowSize&, const ControlWindowSize&) = default;
};

struct ControlAlert {
    std::string title;
    std::optional<std::string> message;
    std::vector<std::string> buttons;

    nlohmann::json json() const;
    static ControlAlert fromJSON(const nlohmann::json& value);
    friend bool operator==(const ControlAlert&, const ControlAlert&) = default;
};

// What the main window shows, in the words the views show.
struct ControlViewState {
    std::string place;
    std::optional<uint64_t> tunedHz;
    std::optional<std::string> mode;
    // Narrower than the other frequencies, which are 64 bits wide; fromJSON passes the 32-bit
    // maximum as the limit when it reads this.
    std::optional<uint32_t> bandwidthHz;
    std::optional<std::string> channelID;
    std::optional<std::string> captureID;
    std::optional<std::string> band;
    std::optional<std::string> bookmark;
    std::vector<std::string> openRows;
    std::string filterQuery;
    bool inspectorShown = false;
    bool assistantShown = false;
    std::string focused;
    std::vector<std::string> notices;
    std::string popover;
    std::optional<std::string> selectedRecordingChannel;
    std::optional<std::string> selectedPart;
    std::optional<std::string> heard;
    std::vector<std::string> hits;
    bool muted = false;
    std::optional<double> volume;
    std::string sink;
    std::optional<ControlWindowSize> window;
    std::optional<int64_t> filterCaret;
    bool settingsOpen = false;
    std::optional<ControlAlert> alert;
    std::optional<ControlView> view;
    std::optional<ControlSpan> capture;
    std::optional<ControlAssistant> assistant;
    std::optional<std::string> tooltip;
    std::optional<ControlTransport> transport;
    std::vector<std::string> entries;
    int64_t tunedRows = 0;
    std::optional<std::string> tunedRow;
    std::optional<std::string> onAirEntry;
    std::optional<std::string> logNames;
    std::string sort;
    std::vector<std::string> bookmarkRows;

    nlohmann::json json() const;
    static ControlViewState fromJSON(const nlohmann::json& value);
    // Nested optionals compare by presence first: two absent alerts are equal, an absent and a
    // present one are not, and two present ones are compared member by member.
    friend bool operator==(const ControlViewState&, const ControlViewState&) = default;
};

} // namespace corvane::app
