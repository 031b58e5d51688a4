#include "CorvaneClient/Assistant/AppViewTools.hpp"

#include "CorvaneClient/BookmarkNaming.hpp"

#include <nlohmann/json.hpp>

namespace corvane::app {

namespace {

std::string words(uint64_t hz) {
    return BookmarkNaming::frequencyWords(hz);
}

// Compact, keys sorted, "/" as it is.
std::string jsonText(const nlohmann::json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ViewToolAnswer refusal(std::string text) {
    return ViewToolAnswer{std::move(text), std::string(), true};
}

} // namespace

std::string_view rawValue(ViewPlace place) {
    return place == ViewPlace::library ? "library" : "radio";
}

std::pair<ViewToolAnswer, std::optional<ViewWindow::Fit>>
AppViewTools::showRange(uint64_t lowHz, uint64_t highHz, std::string_view label, uint64_t padHz,
                        std::optional<uint64_t> centerHz, uint64_t sampleRate, int64_t bins) {
    const std::string described = label.find(" to ") != std::string_view::npos
                                      ? std::string(label)
                                      : std::string(label) + " (" + words(lowHz) + " to " + words(highHz) + ")";
    if (!centerHz || sampleRate == 0) {
        return {refusal("No radio is open, so there is no waterfall to move; tune opens one on " + described + "."),
                std::nullopt};
    }
    const HzRange capture = ViewWindow::span(*centerHz, sampleRate);
    const std::string captured = words(capture.lower) + " to " + words(capture.upper);
    const auto fit = ViewWindow::fit(lowHz, highHz, padHz, *centerHz, sampleRate, bins);
    if (!fit) {
        return {refusal(described + " is outside what the radio is capturing (" + captured +
                        "), and the waterfall shows only that. Tune the radio there to see it; tune asks first "
                        "when someone else is using the radio."),
                std::nullopt};
    }
    ViewToolAnswer answer;
    answer.text = "The waterfall shows " + words(fit->shown.lower) + " to " + words(fit->shown.upper) + ".";
    if (!fit->whole) {
        answer.text += " The radio captures " + captured + ", so that is all of " + described +
                       " it can show without a retune.";
    }
    answer.json = jsonText({{"place", "radio"},
                            {"from_hz", fit->shown.lower},
                            {"to_hz", fit->shown.upper},
                            {"span_hz", fit->spanHz},
                            {"whole", fit->whole}});
    return {std::move(answer), fit};
}

ViewToolAnswer AppViewTools::selected(std::string_view recording, std::optional<int64_t> part,
                                      std::string_view title) {
    const std::string what = part ? "part " + std::to_string(*part) + " of the recording" : "the recording";
    nlohmann::json facts = {{"place", "library"}, {"recording", recording}};
    if (part) {
        facts["part"] = *part;
    }
    return ViewToolAnswer{"The Library shows " + what + " on " + std::string(title) + ".", jsonText(facts), false};
}

ViewToolAnswer AppViewTools::unknownRecording(std::string_view recording, std::optional<int64_t> part) {
    if (part) {
        return refusal("Recording " + std::string(recording) + " has no part " + std::to_string(*part) +
                       "; get_recording lists its parts.");
    }
    return refusal("No recording " + std::string(recording) + " is in the Library; find_recordings lists them.");
}

ViewToolAnswer AppViewTools::shown(ViewPlace place) {
    const bool library = place == ViewPlace::library;
    return ViewToolAnswer{library ? "The window shows the Library." : "The window shows the radio.",
                          jsonText({{"place", rawValue(place)}}), false};
}

} // namespace corvane::app
