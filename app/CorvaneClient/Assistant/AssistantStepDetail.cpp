/*
 * Turns the raw argument and result texts of a tool step into parts ready to show. The constructor
 * parses once: arguments become key and value pairs, and the result is tried as a table of
 * records, then as tidied plain text, then as inline JSON, staying None when none of these yields
 * anything. table() relies on columns() to choose the few keys worth showing and on cellText to
 * format each cell. The trimmed source texts are kept as well, so that argumentsJSON() and
 * resultJSON() can pretty-print them later.
 */
#include "CorvaneClient/Assistant/AssistantStepDetail.hpp"

#include "CorvaneClient/Assistant/AISettings.hpp"
#include "CorvaneClient/Assistant/AssistantWords.hpp"
#include "CorvaneClient/Assistant/JSONValue.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "pkg/bookmarkfile/TagSet.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane::app {

using nlohmann::json;
using tools::bookmarks::trimWhiteSpace;

namespace {

// The order is a ranking: columns() takes the first key that qualifies, so a record with both
// "label" and "id" shows the label, and the id is then left out altogether.
constexpr std::array<std::string_view, 4> nameKeys = {"name", "label", "title", "id"};
constexpr std::array<std::string_view, 4> frequencyKeys = {"frequency_hz", "hz", "center_hz", "frequency"};
constexpr std::array<std::string_view, 4> proseKeys = {"description", "note", "summary", "text"};

template <size_t N> bool among(const std::array<std::string_view, N>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A number of Hz in a frequency column; anything else reads as its value text.
std::string cellText(const json& value, bool isFrequency) {
    if (isFrequency && value.is_number()) {
        const double x = value.get<double>();
        // Compared as a double before the cast.
        if (x >= 0 && x < 1e15) {
            // The cast drops any fraction of a hertz. Negative numbers and those from 1e15 up skip
            // this and read as plain numbers.
            return BookmarkNaming::frequencyWords(static_cast<uint64_t>(x));
        }
    }
    return AssistantWords::inlineText(value);
}

} // namespace

std::optional<std::string> StepDetail::Table::moreWords() const {
    if (more < 1) {
        return std::nullopt;
    }
    return "\u2026 " + std::to_string(more) + " more";
}

StepDetail::StepDetail(std::string_view argumentsGiven, std::string_view resultGiven,
                       std::string_view resultJSONGiven)
    : arguments(argumentPairs(argumentsGiven)), resultJSONText(trimWhiteSpace(resultJSONGiven)) {
    // A table wins even when plain result text was given too.
    if (auto t = table(resultJSONText)) {
        result = std::move(*t);
    } else if (std::string text = compact(resultGiven); !text.empty()) {
        result = std::move(text);
    } else if (!resultJSONText.empty()) {
        // Reached only when the result text is blank and the JSON makes no table, as with
        // {"ok":true}.
        result = AssistantWords::inlineJSON(resultJSONText);
    }
    // The comparison is on the text, so "{ }" is kept. An empty argumentsText lets hasJSON() stay
    // false for a step that has no result JSON either.
    if (const std::string_view trimmed = trimWhiteSpace(argumentsGiven); trimmed != "{}") {
        argumentsText = trimmed;
    }
}

std::string StepDetail::argumentsJSON() const {
    return argumentsText.empty() ? std::string() : AssistantWords::pretty(argumentsText);
}

std::string StepDetail::resultJSON() const {
    return resultJSONText.empty() ? std::string() : AssistantWords::pretty(resultJSONText);
}

// An object gives one pair per member, so "{}" gives none, like blank text. An array, a bare
// scalar or broken JSON becomes a single pair with an empty key.
std::vector<StepDetail::Argument> StepDetail::argumentPairs(std::string_view text) {
    const std::string_view trimmed = trimWhiteSpace(text);
    if (trimmed.empty()) {
        return {};
    }
    std::vector<Argument> pairs;
    if (const auto object = AssistantWords::jsonObject(trimmed)) {
        // The object's keys are held sorted by code unit.
        for (const auto& [key, value] : object->node().items()) {
            pairs.push_back({key, AssistantWords::inlineText(value)});
        }
        return pairs;
    }
    pairs.push_back({std::string(), AISettings::oneLine(trimmed)});
    return pairs;
}

std::optional<StepDetail::Table> StepDetail::table(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const auto value = JSONValue::parse(text);
    if (!value) {
        return std::nullopt;
    }
    // The records are either the array itself or the only member of a wrapping object, as in
    // {"items":[...]}; a second member beside the array rules the table out. The pointer leads
    // into value, which must outlive it.
    const json* records = &value->node();
    if (records->is_object() && records->size() == 1 && records->begin()->is_array()) {
        records = &*records->begin();
    }
    // Refusing empty and mixed arrays here is what lets columns() call front() and walk the
    // members of every record unchecked.
    if (!records->is_array() || records->empty() ||
        !std::all_of(records->begin(), records->end(), [](const json& r) { return r.is_object(); })) {
        return std::nullopt;
    }
    const std::vector<Column> chosen = columns(*records);
    if (chosen.empty()) {
        return std::nullopt;
    }
    Table t;
    for (const Column& c : chosen) {
        t.columns.push_back(c.title);
    }
    // With 20 records, 8 rows are built and more becomes 12.
    const size_t shown = std::min(records->size(), static_cast<size_t>(rowLimit));
    for (size_t i = 0; i < shown; ++i) {
        const json& record = (*records)[i];
        std::vector<std::string> row;
        for (const Column& c : chosen) {
            const auto it = record.find(c.key);
            // A later record may lack a key that the first one has; the empty cell keeps the row
            // aligned with the titles.
            row.push_back(it == record.end() ? std::string() : cellText(*it, c.isFrequency));
        }
        t.rows.push_back(std::move(row));
    }
    t.more = static_cast<int64_t>(records->size() - shown);
    return t;
}

std::vector<StepDetail::Column> StepDetail::columns(const json& records) {
    // One walk over the records' members finds the keys that hold an array or an object anywhere.
    std::vector<std::string_view> nested;
    for (const json& r : records) {
        for (auto it = r.begin(); it != r.end(); ++it) {
            // One nested value in any record bars its key for the whole table. The views point at
            // keys owned by records, so records must not change while they are in use.
            if (it->is_structured() && std::find(nested.begin(), nested.end(), it.key()) == nested.end()) {
                nested.push_back(it.key());
            }
        }
    }
    std::vector<std::string> candidates;
    // Only the first record offers keys; one that first appears in a later record gets no column.
    for (auto it = records.front().begin(); it != records.front().end(); ++it) {
        if (std::find(nested.begin(), nested.end(), it.key()) == nested.end()) {
            candidates.push_back(it.key());
        }
    }
    const auto candidate = [&](std::string_view key) {
        return std::find(candidates.begin(), candidates.end(), key) != candidates.end();
    };
    // For a first record with the scalar keys id, hz, note and squelch_db, the columns are "id",
    // "frequency" and "squelch db"; note comes last as prose and no longer fits.
    std::vector<Column> out;
    for (std::string_view k : nameKeys) {
        if (candidate(k)) {
            out.push_back({std::string(k), std::string(k), false});
            break;
        }
    }
    for (std::string_view k : frequencyKeys) {
        if (candidate(k)) {
            out.push_back({std::string(k), "frequency", true});
            break;
        }
    }
    if (candidate("mode")) {
        out.push_back({"mode", "mode", false});
    }
    // The candidates come sorted; prose keys go after the rest.
    std::vector<std::string> further;
    for (const bool prose : {false, true}) {
        for (const std::string& k : candidates) {
            if (k != "mode" && !among(nameKeys, k) && !among(frequencyKeys, k) &&
                among(proseKeys, k) == prose) {
                further.push_back(k);
            }
        }
    }
    for (const std::string& k : further) {
        if (out.size() >= static_cast<size_t>(columnLimit)) {
            break;
        }
        std::string title = k;
        std::replace(title.begin(), title.end(), '_', ' ');
        out.push_back({k, std::move(title), false});
    }
    // Name, frequency and mode make at most three columns, so this cut acts only if columnLimit is
    // set below 3.
    if (out.size() > static_cast<size_t>(columnLimit)) {
        out.resize(columnLimit);
    }
    return out;
}

// Keeps indentation, but drops blanks at line ends and blank lines at either end, and folds a run
// of blank lines into one: "a  \n\n\nb\n" becomes "a\n\nb".
std::string StepDetail::compact(std::string_view text) {
    std::vector<std::string_view> kept;
    for (size_t at = 0; at <= text.size();) {
        // On the last line find gives npos, which min turns into the text's size; at then becomes
        // size + 1 and ends the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (!line.empty() || (!kept.empty() && !kept.back().empty())) {
            kept.push_back(line);
        }
    }
    while (!kept.empty() && kept.back().empty()) {
        kept.pop_back();
    }
    std::string out;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) {
            out.push_back('\n');
        }
        out.append(kept[i]);
    }
    return out;
}

} // namespace corvane::app
