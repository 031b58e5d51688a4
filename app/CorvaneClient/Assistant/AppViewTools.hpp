#pragma once

#include "CorvaneClient/Assistant/JSONValue.hpp"
#include "CorvaneClient/Readings/ViewWindow.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::v1 {
class ViewTool;
}

namespace corvane::app {

// The window's two places as the assistant names them.
enum class ViewPlace { radio, library };
std::string_view rawValue(ViewPlace place);

// What a view tool tells the model: a text, the facts as compact JSON (empty in refusals) and
// whether it is a refusal.
struct ViewToolAnswer {
    std::string text;
    std::string json;
    bool isError = false;
    // The pairs as one compact object, keys sorted, "/" unescaped; empty if it cannot be written.
    static std::string encode(JSONValue::Object pairs);
    friend bool operator==(const ViewToolAnswer&, const ViewToolAnswer&) = default;
};

// A view-tool call the app cannot carry out as given; its answer goes back to the model.
struct ViewToolError {
    std::string message;
    ViewToolAnswer answer() const { return ViewToolAnswer{message, std::string(), true}; }
    friend bool operator==(const ViewToolError&, const ViewToolError&) = default;
};

// The three tools that act on the app's window, and their answers. Pure functions.
struct AppViewTools {
    struct ShowRange {
        uint64_t lowHz = 0;
        uint64_t highHz = 0;
        std::string label;
        uint64_t padHz = 0;
        friend bool operator==(const ShowRange&, const ShowRange&) = default;
    };
    struct SelectRecording {
        std::string id;
        std::optional<int64_t> part;
        friend bool operator==(const SelectRecording&, const SelectRecording&) = default;
    };
    struct ShowPlace {
        ViewPlace place = ViewPlace::radio;
        friend bool operator==(const ShowPlace&, const ShowPlace&) = default;
    };
    using Request = std::variant<ShowRange, SelectRecording, ShowPlace>;

    static constexpr std::string_view showBand = "show_band";
    static constexpr std::string_view selectRecording = "select_recording";
    static constexpr std::string_view showPlace = "show_place";

    // A call's arguments read and checked: the request, or why not. The model writes them, so any
    // text is met with an answer.
    static std::variant<Request, ViewToolError> parse(std::string_view tool, std::string_view argumentsJSON);

    // What the app declares with every new conversation: show_band, select_recording, show_place.
    static const std::vector<corvane::v1::ViewTool>& declarations();

    // The answer to a range on the waterfall and, when part of it is captured, the fit to show. The
    // model's numbers may be anything: the arithmetic saturates, so a huge pad shows the whole capture.
    static std::pair<ViewToolAnswer, std::optional<ViewWindow::Fit>>
    showRange(uint64_t lowHz, uint64_t highHz, std::string_view label, uint64_t padHz,
              std::optional<uint64_t> centerHz, uint64_t sampleRate, int64_t bins);
    static ViewToolAnswer selected(std::string_view recording, std::optional<int64_t> part, std::string_view title);
    static ViewToolAnswer unknownRecording(std::string_view recording, std::optional<int64_t> part);
    static ViewToolAnswer shown(ViewPlace place);
};

} // namespace corvane::app
