#include "CorvaneClient/Assistant/AppViewTools.hpp"

#include "CorvaneClient/Plan/BookmarkNaming.hpp"

#include <corvane/v1/ai.pb.h>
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

const std::vector<corvane::v1::ViewTool>& AppViewTools::declarations() {
    static const std::vector<corvane::v1::ViewTool> tools = [] {
        const auto tool = [](std::string name, std::string description, std::string schema) {
            corvane::v1::ViewTool t;
            t.set_name(std::move(name));
            t.set_description(std::move(description));
            t.set_input_schema_json(std::move(schema));
            return t;
        };
        return std::vector{
            tool("show_band",
                 "Moves the app's waterfall to show a band or a range of frequencies, without retuning the "
                 "radio. "
                 "Only what the radio is capturing can be shown; for a band outside it, use tune, which asks "
                 "first when someone else is using the radio.",
                 R"({"type":"object","properties":{"band":{"type":"string","description":"a band's name or )"
                 R"(alias, as list_bands gives it, such as 2m or airband"},"from_hz":{"type":"integer",)"
                 R"("description":"the lowest frequency to show, in Hz"},"to_hz":{"type":"integer",)"
                 R"("description":"the highest frequency to show, in Hz"}},"additionalProperties":false})"),
            tool("select_recording",
                 "Opens the app's Library on a recording, and on one of its parts when part is given, so the "
                 "person can play it.",
                 R"({"type":"object","properties":{"recording":{"type":"string","description":"the )"
                 R"(recording's id or corv://recordings/ URI, as find_recordings gives it"},"part":{"type":)"
                 R"("integer","minimum":1,"description":"the part's number, as get_recording lists it"}},)"
                 R"("required":["recording"],"additionalProperties":false})"),
            tool("show_place",
                 "Shows one of the app window's two places: radio (the live waterfall) or library (what has "
                 "been recorded).",
                 R"({"type":"object","properties":{"place":{"type":"string","enum":["radio","library"]}},)"
                 R"("required":["place"],"additionalProperties":false})"),
        };
    }();
    return tools;
}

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
