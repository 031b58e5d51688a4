#pragma once

#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "CorvaneClient/Readings/Sweep.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app {

// What the main window shows.
enum class WindowPlace { radio, library };
std::string_view rawValue(WindowPlace place);

// A band sweep from its start until the radio is restored after it.
struct SweepState {
    struct Paused {
        uint64_t hz = 0;
        std::optional<Bookmark> bookmark;
        std::optional<Band> band;
    };
    std::string jobID;
    Band row;
    std::chrono::steady_clock::time_point startedAt;
    std::optional<SweepOutcome> outcome;
    std::optional<Paused> paused;
    bool stopAsked = false;
    bool ending = false;
    bool restored = false;
};

// The question before a move that would disturb running recordings.
struct RetuneQuestion {
    std::string id;
    std::string words;
    std::string proceedLabel;
    std::function<void()> proceed;
    std::function<void()> cancel;
};

// The question before a recording goes out for transcription.
struct TranscribeAsk {
    std::string recordingID;
    std::string model;
    std::string question;
    // The recording and the model, joined by a NUL.
    std::string id() const { return recordingID + std::string(1, '\0') + model; }
    friend bool operator==(const TranscribeAsk&, const TranscribeAsk&) = default;
};

} // namespace corvane::app
