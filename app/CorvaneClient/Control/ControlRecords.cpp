/*
 * Turns the state records into JSON and back with a json and fromJSON pair per record, except the
 * snapshot, which is only written. ControlViewState sits at the top: its json hands nested records
 * to orNullRecord, and its fromJSON takes them through optionalRecord, which calls the nested
 * record's own fromJSON. Reading wraps the value in ControlFields, fills a default-made record
 * field by field and returns it after the last one. A key that is read back is spelled in both
 * functions, so renaming it in one alone breaks the round trip.
 */
#include "CorvaneClient/Control/ControlRecords.hpp"

namespace corvane::app {

namespace {

using json = nlohmann::json;

// Counterpart of orNull for members that are records themselves and must go through their own
// json(). The explicit json(nullptr) gives both arms of the conditional the same type.
template <class Record> json orNullRecord(const std::optional<Record>& value) {
    return value ? value->json() : json(nullptr);
}

// An absent object gives nullopt, but one that is present must be complete: a capture of {} does
// not count as absent, it fails on its missing lo_hz.
template <class Record> std::optional<Record> optionalRecord(const ControlFields& f, std::string_view key) {
    if (const json* v = f.object(key)) {
        return Record::fromJSON(*v);
    }
    return std::nullopt;
}

// The list itself must be present; an empty array is fine and gives an empty vector. One bad item
// fails the whole list, since the error leaves before out is returned.
template <class Record> std::vector<Record> records(const ControlFields& f, std::string_view key) {
    const json& list = f.required(f.array(key), key);
    std::vector<Record> out;
    out.reserve(list.size());
    for (const json& item : list) {
        out.push_back(Record::fromJSON(item));
    }
    return out;
}

template <class Record> json recordList(const std::vector<Record>& list) {
    // Starting from an array matters for an empty list: it is written as [], where a default-made
    // json would be null and records() would then refuse it.
    json out = json::array();
    for (const Record& r : list) {
        out.push_back(r.json());
    }
    return out;
}

} // namespace

// The span is clamped because the subtraction is unsigned: 100 to 300 gives 200, while 300 to 100
// gives 0 instead of wrapping round to a huge number. Inside the initialisers the bare names mean
// the parameters, not the members.
ControlView::ControlView(uint64_t loHz, uint64_t hiHz, std::optional<uint64_t> thumbLoHz,
                         std::optional<uint64_t> thumbHiHz, std::optional<std::string> edge)
    : loHz(loHz), hiHz(hiHz), spanHz(hiHz >= loHz ? hiHz - loHz : 0), thumbLoHz(thumbLoHz),
      thumbHiHz(thumbHiHz), edge(std::move(edge)) {}

json ControlView::json() const {
    return {{"lo_hz", loHz},
            {"hi_hz", hiHz},
            {"span_hz", spanHz},
            {"thumb_lo_hz", orNull(thumbLoHz)},
            {"thumb_hi_hz", orNull(thumbHiHz)},
            {"edge", orNull(edge)}};
}

// The span is taken from its key and not derived from the two edges, so a record with lo 100, hi
// 300 and span 150 keeps 150 and differs from one made by the constructor with the same edges.
ControlView ControlView::fromJSON(const nlohmann::json& value) {
    const ControlFields f(value, "view");
    ControlView v;
    // Read ahead of the frequencies, so an edge of the wrong type is reported before a missing
    // lo_hz.
    v.edge = f.text("edge");
    v.loHz = f.required(f.unsignedInteger("lo_hz"), "lo_hz");
    v.hiHz = f.required(f.unsignedInteger("hi_hz"), "hi_hz");
    v.spanHz = f.required(f.unsignedInteger("span_hz"), "span_hz");
    v.thumbLoHz = f.unsignedInteger("thumb_lo_hz");
    v.thumbHiHz = f.unsignedInteger("thumb_hi_hz");
    return v;
}

json ControlSpan::json() const {
    return {{"lo_hz", loHz}, {"hi_hz", hiHz}};
}

ControlSpan ControlSpan::fromJSON(const nlohmann::json& value) {
    // The label is the key that ControlViewState reads this record under, not the type's name.
    const ControlFields f(value, "capture");
    ControlSpan s;
    s.loHz = f.required(f.unsignedInteger("lo_hz"), "lo_hz");
    s.hiHz = f.required(f.unsignedInteger("hi_hz"), "hi_hz");
    return s;
}

json ControlTransport::json() const {
    return {{"tuning", orNull(tuning)},
            {"squelch_caption", orNull(squelchCaption)},
            {"squelch_caption_short", orNull(squelchCaptionShort)},
            {"squelch_words", squelchWords}};
}

ControlTransport ControlTransport::fromJSON(const nlohmann::json& value) {
    const ControlFields f(value, "transport");
    ControlTransport t;
    t.tuning = f.text("tuning");
    t.squelchCaption = f.text("squelch_caption");
    // Null and false stay apart here: no value_or is applied, so an unknown caption form is not
    // turned into a long one.
    t.squelchCaptionShort = f.boolean("squelch_caption_short");
    t.squelchWords = f.required(f.text("squelch_words"), "squelch_words");
    return t;
}

json ControlAssistant::Turn::json() const {
    return {{"role", role}, {"text", text}, {"stopped", stopped}};
}

// The three keys are all required, so an empty object fails on role, the first one asked for.
ControlAssistant::Turn ControlAssistant::Turn::fromJSON(const nlohmann::json& value) {
    const ControlFields f(value, "turn");
    Turn t;
    t.role = f.required(f.text("role"), "role");
    t.text = f.required(f.text("text"), "text");
    t.stopped = f.required(f.boolean("stopped"), "stopped");
    return t;
}

json ControlAssistant::Button::json() const {
    return {{"id", id}, {"title", title}, {"enabled", enabled}};
}

// A missing enabled is an error and does not fall back to the member's initial false.
ControlAssistant::Button ControlAssistant::Button::fromJSON(const nlohmann::json& value) {
    const ControlFields f(value, "button");
    Button b;
    b.id = f.required(f.text("id"), "id");
    b.title = f.required(f.text("title"), "title");
    b.enabled = f.required(f.boolean("enabled"), "enabled");
    return b;
}

// turns and buttons go through recordList, so they are arrays even when empty; state, question and
// note become null when absent.
json ControlAssistant::json() const {
    return {{"turns", recordList(turns)},
            {"state", orNull(state)},
            {"thinking", thinking},
            {"input", input},
            {"input_focused", inputFocused},
            {"stop_shown", stopShown},
            {"buttons", recordList(buttons)},
            {"question", orNull(question)},
            {"note", orNull(note)}};
}

// The order here differs from that of json() and decides which error is seen: a bad turn is
// reported before anything else, and input_focused and stop_shown come last, after note.
ControlAssistant ControlAssistant::fromJSON(const nlohmann::json& value) {
    const ControlFields f(value, "assistant");
    ControlAssistant a;
    a.turns = records<Turn>(f, "turns");
    a.state = f.text("state");
    a.thinking = f.required(f.boolean("thinking"), "thinking");
    a.input = f.required(f.text("input"), "input");
    a.buttons = records<Button>(f, "buttons");
    a.question = f.text("question");
    a.note = f.text("note");
    a.inputFocused = f.required(f.boolean("input_focused"), "input_focused");
    a.stopShown = f.required(f.boolean("stop_shown"), "stop_shown");
    return a;
}

// The regions go through the same regionsJSON as ShotRegions::json, so a snapshot and a regions
// file spell region names and rectangles alike.
json ControlSnapshot::json() const {
    return {
        {"scale", scale}, {"width_pt", widthPt}, {"height_pt", heightPt}, {"regions", regionsJSON(regions)}};
}

json ControlWindowSize::json() const {
    return {{"width", width}, {"height", height}, {"min_width", minWidth}, {"min_height", minHeight}};
}

// The minimum sizes are required like the size itself; without their keys the read fails instead
// of leaving them at 0.
ControlWindowSize ControlWindowSize::fromJSON(const nlohmann::json& value) {
    const ControlFields f(value, "window");
    ControlWindowSize w;
    w.width = f.required(f.number("width"), "width");
    w.height = f.required(f.number("height"), "height");
    w.minWidth = f.required(f.number("min_width"), "min_width");
    w.minHeight = f.required(f.number("min_height"), "min_height");
    return w;
}

json ControlAlert::json() const {
    return {{"title", title}, {"message", orNull(message)}, {"buttons", buttons}};
}

// An alert without a message is valid and gives nullopt. The buttons key has to be there, but
// nothing here asks for at least one button.
ControlAlert ControlAlert::fromJSON(const nlohmann::json& value) {
    const ControlFields f(value, "alert");
    ControlAlert a;
    a.title = f.required(f.text("title"), "title");
    a.message = f.text("message");
    a.buttons = f.required(f.texts("buttons"), "buttons");
    return a;
}

// The object keeps its keys sorted by name, so the order of these assignments has no effect on the
// result. A new member needs a line here and one in fromJSON; equality picks it up by itself.
json ControlViewState::json() const {
    nlohmann::json out = nlohmann::json::object();
    out["place"] = place;
    out["tuned_hz"] = orNull(tunedHz);
    out["mode"] = orNull(mode);
    out["bandwidth_hz"] = orNull(bandwidthHz);
    out["channel_id"] = orNull(channelID);
    out["capture_id"] = orNull(captureID);
    out["band"] = orNull(band);
    out["bookmark"] = orNull(bookmark);
    out["open_rows"] = openRows;
    out["filter_query"] = filterQuery;
    out["inspector_shown"] = inspectorShown;
    out["assistant_shown"] = assistantShown;
    out["focused"] = focused;
    out["notices"] = notices;
    out["popover"] = popover;
    out["selected_recording_channel"] = orNull(selectedRecordingChannel);
    out["selected_part"] = orNull(selectedPart);
    out["heard"] = orNull(heard);
    out["hits"] = hits;
    out["muted"] = muted;
    // Null means no volume is known, which is different from a volume of 0.
    out["volume"] = orNull(volume);
    out["sink"] = sink;
    // Members holding a record use orNullRecord; plain optional values use orNull.
    out["window"] = orNullRecord(window);
    out["filter_caret"] = orNull(filterCaret);
    out["settings_open"] = settingsOpen;
    out["alert"] = orNullRecord(alert);
    out["view"] = orNullRecord(view);
    out["capture"] = orNullRecord(capture);
    out["assistant"] = orNullRecord(assistant);
    out["tooltip"] = orNull(tooltip);
    out["transport"] = orNullRecord(transport);
    out["entries"] = entries;
    out["tuned_rows"] = tunedRows;
    out["tuned_row"] = orNull(tunedRow);
    out["on_air_entry"] = orNull(onAirEntry);
    out["log_names"] = orNull(logNames);
    out["sort"] = sort;
    out["bookmark_rows"] = bookmarkRows;
    return out;
}

// The order of the reads is part of the behaviour, because the first failing key ends the read.
// With both place and sort missing, place is the one named; a malformed transport is reported
// before a missing open_rows, although json() sets open_rows first. Moving a line changes the
// error a caller sees for input with several faults.
ControlViewState ControlViewState::fromJSON(const nlohmann::json& value) {
    const ControlFields f(value, "view state");
    ControlViewState s;
    s.place = f.required(f.text("place"), "place");
    s.mode = f.text("mode");
    s.band = f.text("band");
    s.bookmark = f.text("bookmark");
    s.focused = f.required(f.text("focused"), "focused");
    s.notices = f.required(f.texts("notices"), "notices");
    s.popover = f.required(f.text("popover"), "popover");
    s.heard = f.text("heard");
    s.hits = f.required(f.texts("hits"), "hits");
    // Nested records are read to their end at this point, so an error inside transport comes up
    // before tuned_hz is looked at.
    s.transport = optionalRecord<ControlTransport>(f, "transport");
    s.view = optionalRecord<ControlView>(f, "view");
    s.capture = optionalRecord<ControlSpan>(f, "capture");
    s.tunedHz = f.unsignedInteger("tuned_hz");
    // The limit passed to the read is what makes the narrowing cast below lossless: without it
    // 4294967296 would be cut to 0. An absent bandwidth skips the block and leaves the member
    // empty.
    if (const auto bw = f.unsignedInteger("bandwidth_hz", UINT32_MAX)) {
        s.bandwidthHz = static_cast<uint32_t>(*bw);
    }
    s.channelID = f.text("channel_id");
    s.captureID = f.text("capture_id");
    s.openRows = f.required(f.texts("open_rows"), "open_rows");
    s.filterQuery = f.required(f.text("filter_query"), "filter_query");
    s.inspectorShown = f.required(f.boolean("inspector_shown"), "inspector_shown");
    s.assistantShown = f.required(f.boolean("assistant_shown"), "assistant_shown");
    s.selectedRecordingChannel = f.text("selected_recording_channel");
    s.selectedPart = f.text("selected_part");
    s.muted = f.required(f.boolean("muted"), "muted");
    s.volume = f.number("volume");
    s.sink = f.required(f.text("sink"), "sink");
    s.window = optionalRecord<ControlWindowSize>(f, "window");
    s.alert = optionalRecord<ControlAlert>(f, "alert");
    s.assistant = optionalRecord<ControlAssistant>(f, "assistant");
    s.tooltip = f.text("tooltip");
    s.filterCaret = f.signedInteger("filter_caret");
    s.settingsOpen = f.required(f.boolean("settings_open"), "settings_open");
    s.entries = f.required(f.texts("entries"), "entries");
    // tuned_rows is a required integer, while tuned_row on the next line is an optional text; the
    // keys differ by one letter, so take care not to swap them.
    s.tunedRows = f.required(f.signedInteger("tuned_rows"), "tuned_rows");
    s.tunedRow = f.text("tuned_row");
    s.onAirEntry = f.text("on_air_entry");
    s.logNames = f.text("log_names");
    s.sort = f.required(f.text("sort"), "sort");
    s.bookmarkRows = f.required(f.texts("bookmark_rows"), "bookmark_rows");
    return s;
}

} // namespace corvane::app
