/*
 * Lets the assistant's model steer the app's window by declaring its view tools, checking the
 * arguments of a call and wording the replies. A call enters through parse, which picks a checker
 * by tool name and yields a typed request or an error for the model. For a range of frequencies,
 * showRange compares the request with what the radio captures and returns both an answer and the
 * fit to show. The remaining answer builders word what the caller has already done or failed to
 * find. Nothing here moves the window itself, and no state is kept beyond the tool list.
 */
#include "CorvaneClient/Assistant/AppViewTools.hpp"

#include "CorvaneClient/Assistant/AssistantWords.hpp"
#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Recordings/RecordingPartRef.hpp"
#include "CorvaneClient/Text/TextCase.hpp"
#include "pkg/bookmarkfile/TagSet.hpp"

#include <corvane/v1/ai.pb.h>

#include <cmath>

namespace corvane::app {

namespace {

std::string words(uint64_t hz) {
    return BookmarkNaming::frequencyWords(hz);
}

ViewToolAnswer refusal(std::string text) {
    return ViewToolAnswer{std::move(text), std::string(), true};
}

} // namespace

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. The names are spelled out here and again in the constants parse compares with; change
// both together, or a declared tool is answered as unknown.
const std::vector<corvane::v1::ViewTool>& AppViewTools::declarations() {
    static const std::vector<corvane::v1::ViewTool> tools = [] {
        const auto tool = [](std::string name, std::string description, std::string schema) {
            corvane::v1::ViewTool t;
            t.set_name(std::move(name));
            t.set_description(std::move(description));
            t.set_input_schema_json(std::move(schema));
            return t;
        };
        // The show_band schema marks nothing as required, since a call gives either a band or two
        // bounds; showBandRequest enforces that choice.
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

// The two refusals carry nullopt and success carries the fit, so the second member alone tells a
// caller whether there is anything to show.
std::pair<ViewToolAnswer, std::optional<ViewWindow::Fit>>
AppViewTools::showRange(uint64_t lowHz, uint64_t highHz, std::string_view label, uint64_t padHz,
                        std::optional<uint64_t> centerHz, uint64_t sampleRate, int64_t bins) {
    // A typed range arrives with a label that already reads "x to y" and stands alone; a band's
    // name gets its limits in brackets.
    const std::string described = label.find(" to ") != std::string_view::npos
                                      ? std::string(label)
                                      : std::string(label) + " (" + words(lowHz) + " to " + words(highHz) + ")";
    // A sample rate of zero counts as no radio, so span and fit below run only with a centre and a
    // nonzero rate.
    if (!centerHz || sampleRate == 0) {
        return {refusal("No radio is open, so there is no waterfall to move; tune opens one on " + described + "."),
                std::nullopt};
    }
    const HzRange capture = ViewWindow::span(*centerHz, sampleRate);
    const std::string captured = words(capture.lower) + " to " + words(capture.upper);
    // With a capture of 144 to 146 MHz, a request for 150 to 151 MHz has no fit and is refused,
    // while 145 to 147 MHz gets a fit that is not whole.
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
    // The bounds are those of the fit, not those asked for, so the model learns what is really on
    // screen.
    answer.json = ViewToolAnswer::encode({{"place", "radio"},
                                          {"from_hz", fit->shown.lower},
                                          {"to_hz", fit->shown.upper},
                                          {"span_hz", fit->spanHz},
                                          {"whole", fit->whole}});
    return {std::move(answer), fit};
}

ViewToolAnswer AppViewTools::selected(std::string_view recording, std::optional<int64_t> part,
                                      std::string_view title) {
    const std::string what = part ? "part " + std::to_string(*part) + " of the recording" : "the recording";
    JSONValue::Object facts = {{"place", "library"}, {"recording", recording}};
    // For a whole recording the part key is left out rather than set to null.
    if (part) {
        facts["part"] = *part;
    }
    return ViewToolAnswer{"The Library shows " + what + " on " + std::string(title) + ".",
                          ViewToolAnswer::encode(std::move(facts)), false};
}

// With a part, the refusal blames the part and points to get_recording; without one, it blames the
// recording. A caller that cannot find the recording must therefore pass no part, even if the
// request had one.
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
                          ViewToolAnswer::encode({{"place", rawValue(place)}}), false};
}

using nlohmann::json;

std::string ViewToolAnswer::encode(JSONValue::Object pairs) {
    return JSONValue::object(std::move(pairs)).compact();
}

namespace {

using Parsed = std::variant<AppViewTools::Request, ViewToolError>;

ViewToolError refused(std::string message) {
    return ViewToolError{std::move(message)};
}

// A whole JSON number from `least` up to below `bound`, compared as a double before the cast.
std::optional<int64_t> wholeNumber(const json* value, double least, double bound) {
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    const double x = value->get<double>();
    // 7.0 and 1e3 pass, 2.5 fails the trunc test, and the negated form also refuses a NaN. The
    // callers' bounds reach at most 1e15, below 2^53, so whole numbers in range are exact as
    // doubles and the cast cannot overflow.
    if (!(std::trunc(x) == x && x >= least && x < bound)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(x);
}

// Makes "70 CM" and "70cm" equal. Both sides of a comparison must pass through here; only blanks
// are dropped, so tabs and hyphens still count.
std::string normalisedBand(std::string_view text) {
    std::string out = lowerCased(text);
    std::erase(out, ' ');
    return out;
}

Parsed showBandRequest(const JSONValue& args) {
    const json* band = args.member("band");
    if (band && band->is_string()) {
        if (args.member("from_hz") || args.member("to_hz")) {
            return refused("give a band or from_hz and to_hz, not both");
        }
        const std::string& given = band->get_ref<const std::string&>();
        const std::string wanted = normalisedBand(given);
        const auto& plan = Bands::builtIn();
        // The first band in plan order whose name or alias matches wins.
        for (const Band& b : plan) {
            bool named = normalisedBand(b.name) == wanted;
            for (size_t i = 0; !named && i < b.aliases.size(); ++i) {
                named = normalisedBand(b.aliases[i]) == wanted;
            }
            if (named) {
                // Half a channel's width goes along as padding, so a channel centred on the band's
                // edge can show in full.
                return AppViewTools::Request(
                    AppViewTools::ShowRange{b.minHz, b.maxHz, b.name, b.channelWidthHz(plan) / 2});
            }
        }
        return refused("no band is named " + given + "; list_bands gives the names");
    }
    // Refusing here keeps a band of the wrong type from being passed over in favour of the bounds.
    if (band) {
        return refused("band must be a string");
    }
    const auto from = wholeNumber(args.member("from_hz"), 0, 1e15);
    const auto to = wholeNumber(args.member("to_hz"), 0, 1e15);
    if (!from || !to) {
        return refused("give a band, or from_hz and to_hz as whole numbers of Hz");
    }
    if (*from >= *to) {
        return refused("from_hz must be below to_hz");
    }
    const auto lo = static_cast<uint64_t>(*from);
    const auto hi = static_cast<uint64_t>(*to);
    // The " to " in this label is what showRange looks for to avoid giving the limits twice; keep
    // the two in step.
    return AppViewTools::Request(AppViewTools::ShowRange{
        lo, hi, BookmarkNaming::frequencyWords(lo) + " to " + BookmarkNaming::frequencyWords(hi), 0});
}

// Reduces a bare id, a recording's URI or a reference with a part to an id and an optional part.
// Whether the recording exists is not checked here.
Parsed selectRecordingRequest(const JSONValue& args) {
    const json* recording = args.member("recording");
    if (!recording || !recording->is_string()) {
        return refused("recording must be the recording's id");
    }
    const std::string& given = recording->get_ref<const std::string&>();
    std::string_view trimmed = given;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) {
        trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) {
        trimmed.remove_suffix(1);
    }
    AppViewTools::SelectRecording request;
    // The form with a part is tried before the plain prefix, which would leave the part inside the
    // id.
    if (const auto ref = RecordingPartRef::parse(trimmed)) {
        request.id = ref->jobID;
        request.part = ref->part;
    } else if (trimmed.starts_with(RecordingPartRef::prefix)) {
        request.id = std::string(trimmed.substr(RecordingPartRef::prefix.size()));
    } else {
        request.id = std::string(trimmed);
    }
    if (request.id.empty() || request.id.find('/') != std::string::npos) {
        return refused(given + " is not a recording's id");
    }
    // An explicit part replaces one read from the reference: part 3 beside a reference to part 2
    // opens part 3.
    if (const json* part = args.member("part")) {
        const auto n = wholeNumber(part, 1, 1e9);
        if (!n) {
            return refused("part must be a whole number from 1");
        }
        request.part = *n;
    }
    return AppViewTools::Request(std::move(request));
}

Parsed showPlaceRequest(const JSONValue& args) {
    const json* place = args.member("place");
    if (place && place->is_string()) {
        // Case is ignored but blanks are not: "Library" is taken, " library" is refused.
        const std::string word = lowerCased(place->get_ref<const std::string&>());
        if (word == "radio" || word == "library") {
            return AppViewTools::Request(
                AppViewTools::ShowPlace{word == "radio" ? ViewPlace::radio : ViewPlace::library});
        }
    }
    return refused("place must be radio or library");
}

} // namespace

std::variant<AppViewTools::Request, ViewToolError> AppViewTools::parse(std::string_view tool,
                                                                       std::string_view argumentsJSON) {
    const std::string_view trimmed = tools::bookmarks::trimWhiteSpace(argumentsJSON);
    // Blank arguments count as an empty object, so the model hears what the tool lacks rather than
    // a complaint about JSON.
    std::optional<JSONValue> args =
        trimmed.empty() ? std::optional(JSONValue::object({})) : AssistantWords::jsonObject(trimmed);
    if (!args) {
        return refused("the arguments to " + std::string(tool) + " are not a JSON object");
    }
    if (tool == showBand) {
        return showBandRequest(*args);
    }
    if (tool == selectRecording) {
        return selectRecordingRequest(*args);
    }
    if (tool == showPlace) {
        return showPlaceRequest(*args);
    }
    return refused("the app has no view tool named " + std::string(tool));
}

} // namespace corvane::app
