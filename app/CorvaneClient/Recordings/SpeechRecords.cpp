/*
 * Turns the daemon's speech decode records into lines, picks the line to show for each over, and
 * builds searches, job questions, status texts and exports from them. A record passes partOf,
 * which reads the recording and part out of its clip URI, and then makeLine; byRecording does this
 * for a whole page and groups the lines by recording. RecordingSpeech takes such lines, fills in
 * wall times from the manifest and stores in `newest` the places of the winning lines. Those
 * places are indexes into `all`, so `all` must keep its order and size once the constructor has
 * run. Job ids are compared as strings throughout, and the greater id counts as the later job.
 */
#include "CorvaneClient/Recordings/SpeechRecords.hpp"

#include "CorvaneClient/Assistant/AISettings.hpp"
#include "CorvaneClient/Recordings/RecordingPages.hpp"
#include "CorvaneClient/Recordings/RecordingPartRef.hpp"
#include "CorvaneClient/Text/CanonicalText.hpp"
#include "CorvaneClient/Text/FixedText.hpp"
#include "pkg/corvane/Overs.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <set>
#include <unordered_map>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

// Generated protobuf messages have no operator==, so SpeechLine's equality compares these two
// fields by hand.
bool sameSampleTime(const v1::SampleTime& a, const v1::SampleTime& b) {
    return a.capture_id() == b.capture_id() && a.sample_index() == b.sample_index();
}

// Seconds of a wall time, plus an offset, as saturating nanoseconds.
int64_t offsetNs(RecordingTime t, double seconds) {
    // Going through double costs precision: for present-day dates the result is good to a few
    // hundred nanoseconds. That is enough for query bounds with a margin of 60 s, but not for
    // exact sample times.
    const double s = std::chrono::duration<double>(t.time_since_epoch()).count() + seconds;
    return Recordings::toInt64(s * 1e9);
}

// Negative when `to` lies before `from`; the export clamps the result itself.
double secondsBetween(RecordingTime from, RecordingTime to) { return std::chrono::duration<double>(to - from).count(); }

// Appends the text with each run of CR, LF, U+0085, U+2028 and U+2029 as one blank.
void appendOneLine(std::string& out, std::string_view text) {
    // Carried from one turn to the next, so CR LF gives one blank, not two. Blanks already beside
    // a break stay: "a \n b" becomes "a", three blanks, "b".
    bool inBreak = false;
    for (size_t i = 0; i < text.size();) {
        size_t n = 0;
        // Plain char may be signed, and then the comparisons with 0xc2 and 0xe2 would never hold.
        // The length is tested before each following byte is read, so a sequence cut off at the
        // end of the text is copied as it stands.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n')
            n = 1;
        else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            n = 2;
        else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9))
            n = 3;
        if (n != 0) {
            if (!inBreak)
                out += ' ';
            inBreak = true;
            i += n;
            continue;
        }
        inBreak = false;
        // Copying byte by byte keeps other UTF-8 characters whole: 0xc2 and 0xe2 only ever start a
        // character, so a break cannot be found in the middle of another one.
        out += text[i++];
    }
}

// The width is a minimum: 7 at width 3 gives "007", 1234 stays "1234". The value must not be
// negative, since the zeros would go before its sign. The buffer holds the 20 characters an
// int64_t needs at most.
void appendPadded(std::string& out, int64_t value, size_t width) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto n = static_cast<size_t>(end - digits);
    out.append(n < width ? width - n : 0, '0').append(digits, end);
}

// "HH:MM:SS,mmm", the hours as wide as they need: seconds times 1000, rounded, none below 0.
void appendSrtTime(std::string& out, double seconds) {
    // Rounding happens once, on the whole time, and the fields are then cut from that integer. So
    // 59.9996 s becomes 60000 ms and "00:01:00,000", never a seconds field of 60. 3661.5 s gives
    // 3661500 ms: 1 hour, 61 - 60 = 1 minute, 3661 - 3660 = 1 second, "01:01:01,500". NaN and
    // infinity give zero.
    const int64_t ms = std::isfinite(seconds) ? Recordings::toInt64(std::round(std::max(seconds, 0.0) * 1000)) : 0;
    const int64_t hours = ms / 3'600'000;
    appendPadded(out, hours, 2);
    out += ':';
    appendPadded(out, ms / 60'000 - hours * 60, 2);
    out += ':';
    appendPadded(out, ms / 1000 - (ms / 60'000) * 60, 2);
    out += ',';
    appendPadded(out, ms % 1000, 3);
}

// The needle must already be folded. The result points into `lines` and lasts only while that
// vector is unchanged.
const SpeechLine* firstHolding(std::string_view foldedNeedle, const std::vector<SpeechLine>& lines) {
    for (const SpeechLine& line : lines) {
        if (containsFolded(line.text, foldedNeedle))
            return &line;
    }
    return nullptr;
}

// The same over the lines at `places` in `lines`.
const SpeechLine* firstHolding(std::string_view foldedNeedle, const std::vector<SpeechLine>& lines,
                               const std::vector<size_t>& places) {
    // Lines are tried in the order of `places`, so with RecordingSpeech::newest the hit is the
    // earliest part and over, and replaced lines are never found. Each place must be a valid index
    // of `lines`.
    for (const size_t place : places) {
        if (containsFolded(lines[place].text, foldedNeedle))
            return &lines[place];
    }
    return nullptr;
}

// The part a speech record's clip names, or none when the record gives no line.
std::optional<RecordingPartRef::View> partOf(const v1::DecodeRecord& record) {
    // Records of other protocols share the type, so the protocol is tested before the clip URI is
    // read.
    if (record.protocol() != SpeechRecords::protocolName)
        return std::nullopt;
    return RecordingPartRef::view(record.clip_uri());
}

std::string partURIOf(std::string_view recordingID, int64_t part) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, part).ptr;
    const std::string_view prefix = RecordingPartRef::prefix;
    // Sized once and written in place: every line makes one.
    std::string uri(prefix.size() + recordingID.size() + 1 + static_cast<size_t>(end - digits), '/');
    // The string was filled with '/', so the separator already stands between the id and the
    // number, and the + 1 below steps over it. Id "j7" and part 3 give the prefix followed by
    // "j7/3".
    char* at = std::copy(prefix.begin(), prefix.end(), uri.data());
    at = std::copy(recordingID.begin(), recordingID.end(), at) + 1;
    std::copy(digits, end, at);
    return uri;
}

// The line of a usable record, made by `construct` from SpeechLine's fields in their order: each
// member is made once in its place, not made empty and then assigned.
template <class Construct>
decltype(auto) makeLine(const v1::DecodeRecord& record, std::string_view recordingID, int64_t part, Construct&& construct) {
    // One walk over the few fields instead of a hashed look-up of each key.
    const v1::FieldValue* text = nullptr;
    const v1::FieldValue* model = nullptr;
    const v1::FieldValue* confidence = nullptr;
    const v1::FieldValue* callsigns = nullptr;
    // Map keys are unique, so the unspecified order of this walk cannot change the result. A key
    // that is absent leaves its pointer null, which ends as empty text, no confidence or no
    // callsigns.
    for (const auto& [key, value] : record.fields()) {
        const std::string_view k = key;
        if (k == "text")
            text = &value;
        else if (k == "model")
            model = &value;
        else if (k == "confidence")
            confidence = &value;
        else if (k == "callsigns")
            callsigns = &value;
    }
    // The order of these arguments must follow SpeechLine's fields; two neighbours of the same
    // type, such as the text and the model, could be swapped without a compile error. The wall
    // time is left empty here because it needs a manifest; RecordingSpeech fills it.
    return construct(record.job_id(), record.record_id(), std::string(recordingID), part, partURIOf(recordingID, part),
                     static_cast<int64_t>(record.over()), SpeechRecords::text(text), SpeechRecords::text(model),
                     SpeechRecords::number(confidence),
                     callsigns == nullptr ? std::vector<std::string>() : SpeechRecords::callsigns(SpeechRecords::text(callsigns)),
                     record.time(), std::optional<RecordingTime>(), record.seq());
}

// The first part of the number in manifest order, of the parts in partsInOrder's order.
const RecordingPart* partNumbered(const std::vector<const RecordingPart*>& sorted, int64_t number) {
    // The binary search needs the parts sorted by number. lower_bound stops at the first part not
    // below the number, so a missing number lands on a greater part or the end, and both give
    // null.
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), number,
                                     [](const RecordingPart* p, int64_t n) { return p->part < n; });
    return it == sorted.end() || (*it)->part != number ? nullptr : *it;
}

} // namespace

// None for a record of another protocol or with a clip URI that names no part. The line has no
// wall time yet.
std::optional<SpeechLine> SpeechLine::from(const v1::DecodeRecord& record) {
    auto ref = partOf(record);
    if (!ref)
        return std::nullopt;
    return makeLine(record, ref->jobID, ref->part,
                    [](auto&&... fields) { return std::optional<SpeechLine>(std::in_place, std::forward<decltype(fields)>(fields)...); });
}

std::string SpeechLine::sourceWords() const {
    std::string out = model;
    // The share is clamped to 0 to 1 before it is rounded: 0.873 gives "87%" and 1.7 gives "100%".
    // A confidence read from text can be NaN or infinite, and converting such a value to int would
    // be undefined, so it is left out. With no model the percentage stands alone, without the dot.
    if (confidence && std::isfinite(*confidence)) {
        const double share = *confidence < 0 ? 0 : std::min(*confidence, 1.0);
        out += (out.empty() ? "" : " \u00b7 ") + std::to_string(static_cast<int>(std::round(share * 100))) + "%";
    }
    return out;
}

bool operator==(const SpeechLine& a, const SpeechLine& b) {
    // Two NaN confidences count as equal here; with plain == a line holding one would differ from
    // its own copy, and models comparing old and new lines would see a change each time.
    const bool confidence = a.confidence.has_value() == b.confidence.has_value() &&
                            (!a.confidence || *a.confidence == *b.confidence ||
                             (std::isnan(*a.confidence) && std::isnan(*b.confidence)));
    return confidence && a.jobID == b.jobID && a.recordID == b.recordID && a.recordingID == b.recordingID &&
           a.part == b.part && a.partURI == b.partURI && a.over == b.over && a.text == b.text &&
           a.model == b.model && a.callsigns == b.callsigns && sameSampleTime(a.time, b.time) &&
           a.wallTime == b.wallTime && a.seq == b.seq;
}

// The manifest is read only during construction, so wall times do not follow later changes to it.
// With a null manifest the lines keep the times they came with.
RecordingSpeech::RecordingSpeech(std::vector<SpeechLine> lines, const RecordingManifest* manifest) : all(std::move(lines)) {
    // Parts found by number: a recording can hold thousands of parts and lines.
    const auto parts = manifest != nullptr ? partsInOrder(*manifest) : std::vector<const RecordingPart*>{};
    // Sorted downwards, so `jobs` lists each job id once with the greatest first.
    std::set<std::string, std::greater<>> ids;
    const std::string* lastID = nullptr;
    for (SpeechLine& line : all) {
        // Lines of one job often follow each other, and this saves a set look-up for each. The
        // pointer stays good because inserting into a std::set never moves its elements.
        if (lastID == nullptr || *lastID != line.jobID)
            lastID = &*ids.insert(line.jobID).first;
        if (manifest == nullptr || line.wallTime)
            continue;
        const std::string* capture = nullptr;
        // A sample index means something only within its capture. The line's own capture comes
        // first, then the one of its part; with neither, the line stays without a wall time.
        if (!line.time.capture_id().empty()) {
            capture = &line.time.capture_id();
        } else {
            if (const RecordingPart* part = partNumbered(parts, line.part); part != nullptr && part->captureID)
                capture = &*part->captureID;
        }
        if (capture != nullptr)
            line.wallTime = manifest->wallTime(line.time.sample_index(), *capture);
    }
    jobs.assign(ids.begin(), ids.end());
    newest = pick(std::nullopt);
}

std::vector<size_t> RecordingSpeech::pick(const std::optional<std::string>& job) const {
    // By part and over, the lines of each over in the order of `all`.
    std::vector<size_t> order;
    order.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        // Without a job every line competes; with one, only that job's lines do, so an over it
        // never transcribed is absent from the result.
        if (!job || all[i].jobID == *job)
            order.push_back(i);
    }
    // Places in `all` break ties, so an unstable sort keeps the lines of an over in their order
    // without the buffer a stable one takes.
    std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        const SpeechLine& x = all[a];
        const SpeechLine& y = all[b];
        // Sorting brings the lines of an over together, which the pass below relies on to find
        // each over as one run.
        if (x.part != y.part)
            return x.part < y.part;
        return x.over != y.over ? x.over < y.over : a < b;
    });
    // The first line of an over holds it until a later job's line, or the same job's later seq. One
    // line an over: part and over alone order them. The holders are kept in place in `order`.
    size_t kept = 0;
    for (size_t i = 0; i < order.size();) {
        size_t held = order[i];
        size_t j = i + 1;
        for (; j < order.size(); ++j) {
            const SpeechLine& line = all[order[j]];
            const SpeechLine& holder = all[held];
            if (line.part != holder.part || line.over != holder.over)
                break;
            // The job outranks seq. For one over with job "a" seq 9, job "b" seq 2 and job "b" seq
            // 5, the holder goes from "a" 9 to "b" 2 to "b" 5. On a full tie the earlier line in
            // `all` stays.
            if (line.jobID > holder.jobID || (line.jobID == holder.jobID && line.seq > holder.seq))
                held = order[j];
        }
        // `kept` never passes `i`, so this write only touches entries that were already read.
        order[kept++] = held;
        i = j;
    }
    order.resize(kept);
    return order;
}

std::vector<SpeechLine> RecordingSpeech::linesAt(const std::vector<size_t>& places,
                                                 std::optional<int64_t> part) const {
    std::vector<SpeechLine> out;
    // With a part given, the number of matches is not known beforehand and is usually far below
    // the whole, so nothing is reserved.
    out.reserve(part ? 0 : places.size());
    for (const size_t place : places) {
        if (!part || all[place].part == *part)
            out.push_back(all[place]);
    }
    return out;
}

// Without a job this copies from the stored choice; with one, that job's lines are picked and
// sorted anew on each call.
std::vector<SpeechLine> RecordingSpeech::shown(const std::optional<std::string>& job) const {
    return job ? linesAt(pick(job), std::nullopt) : linesAt(newest, std::nullopt);
}

std::vector<SpeechLine> RecordingSpeech::shown(int64_t part, const std::optional<std::string>& job) const {
    return job ? linesAt(pick(job), part) : linesAt(newest, part);
}

// Reads `all`, so replaced lines are included. The first entry is the line pick would hold for
// this over without a job filter: both prefer the greater job id, then the greater seq, then the
// earlier place.
std::vector<SpeechLine> RecordingSpeech::versions(int64_t part, int64_t over) const {
    std::vector<SpeechLine> out;
    for (const SpeechLine& line : all) {
        if (line.part == part && line.over == over)
            out.push_back(line);
    }
    std::stable_sort(out.begin(), out.end(), [](const SpeechLine& a, const SpeechLine& b) {
        if (a.jobID != b.jobID)
            return a.jobID > b.jobID;
        return a.seq > b.seq;
    });
    return out;
}

std::string SpeechRecords::text(const v1::FieldValue* value) {
    if (value == nullptr)
        return {};
    switch (value->value_case()) {
    case v1::FieldValue::kText:
        return value->text();
    case v1::FieldValue::kInteger:
        return std::to_string(value->integer());
    case v1::FieldValue::kNumber: {
        const double x = value->number();
        if (!std::isfinite(x))
            return {};
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
        std::string out(buffer, end);
        // Keeps a floating value apart from an integer: 3.0 is written as "3" by to_chars and
        // becomes "3.0" here, while "0.25" and "1e+20" stay as they are.
        if (out.find_first_of(".e") == std::string::npos)
            out += ".0";
        return out;
    }
    default:
        return {};
    }
}

// The whole text must be a number, so "0.9 " with a trailing blank gives none. The sign and the
// "0x" are taken off by hand because from_chars accepts neither a leading "+" nor a hex prefix.
std::optional<double> SpeechRecords::number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would accept a "-" here, so without this test "+-1" would pass as a number.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    auto format = std::chars_format::general;
    // "0x1p-1" is read as hex "1p-1" and gives 0.5. A bare "0x" is too short for this branch; the
    // general format then reads only its "0", and the unread "x" makes the result none.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        format = std::chars_format::hex;
        text.remove_prefix(2);
        if (text.front() == '+' || text.front() == '-')
            return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    if (end != text.data() + text.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return std::nullopt;
    // from_chars leaves `value` untouched when the number is out of range, so it is chosen here
    // from the exponent's sign: "1e-400" gives 0 and "1e400" infinity.
    if (ec == std::errc::result_out_of_range) {
        // Still a number, as strtod reads it: zero below the range (a negative exponent), else infinity.
        const size_t mark = text.find_last_of(format == std::chars_format::hex ? "pP" : "eE");
        const bool small = mark != std::string_view::npos && mark + 1 < text.size() && text[mark + 1] == '-';
        value = small ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

// A number field that is not finite gives none, but a text field saying "inf" or "nan" does come
// through as such, so users of the confidence must allow for it. Integers beyond 2^53 lose their
// last digits.
std::optional<double> SpeechRecords::number(const v1::FieldValue* value) {
    if (value == nullptr)
        return std::nullopt;
    switch (value->value_case()) {
    case v1::FieldValue::kInteger:
        return static_cast<double>(value->integer());
    case v1::FieldValue::kNumber:
        return std::isfinite(value->number()) ? std::optional(value->number()) : std::nullopt;
    case v1::FieldValue::kText:
        return number(std::string_view(value->text()));
    default:
        return std::nullopt;
    }
}

std::vector<std::string> SpeechRecords::callsigns(std::string_view text) {
    std::vector<std::string> out;
    size_t at = 0;
    // The `<=` lets the piece after the last comma be handled, even an empty one; `at` then
    // becomes size + 1 and ends the loop. "AB1, ,CD2" gives "AB1" and "CD2", since pieces that are
    // blank after trimming are dropped.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        std::string_view piece = text.substr(at, comma - at);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
            piece.remove_suffix(1);
        if (!piece.empty())
            out.emplace_back(piece);
        at = comma + 1;
    }
    return out;
}

// Two passes: the first finds each record's list and counts, the second makes the lines. A
// recording appears in the result only if at least one record gave a line for it.
std::map<std::string, std::vector<SpeechLine>> SpeechRecords::byRecording(const std::vector<v1::DecodeRecord>& records) {
    std::map<std::string, std::vector<SpeechLine>> out;
    // Each record's list first, so that every list is sized once and its lines are made in place: a
    // page holds up to the query's limit of records. Records of one recording often come together,
    // so the last list found is tried before the hashed look-up.
    struct List {
        std::string_view id;
        std::vector<SpeechLine>* lines;
        size_t count;
    };
    struct Place {
        uint32_t list; // index in lists, none when the record gives no line
        int64_t part;
    };
    constexpr uint32_t none = UINT32_MAX;
    std::vector<List> lists;
    // The keys own no text, so what they view must outlive this map; `records` is not changed
    // during the call.
    std::unordered_map<std::string_view, uint32_t> found;
    // The elements start uninitialized. The first pass writes `list` for every record, but `part`
    // only for records that give a line, so `list` must be tested before `part` is read.
    const auto places = std::make_unique_for_overwrite<Place[]>(records.size());
    uint32_t last = none;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto ref = partOf(records[i]);
        if (!ref) {
            places[i].list = none;
            continue;
        }
        if (last == none || lists[last].id != ref->jobID) {
            // lists.size() is the index the push_back below will give the new list, so the two
            // must stay together.
            const auto [at, added] = found.try_emplace(ref->jobID, static_cast<uint32_t>(lists.size()));
            if (added) {
                // The list keeps a view of the map's key and a pointer to its vector. Both stay
                // valid as more recordings are added, because std::map never moves its elements.
                auto& [id, lines] = *out.try_emplace(std::string(ref->jobID)).first;
                lists.push_back(List{id, &lines, 0});
            }
            last = at->second;
        }
        ++lists[last].count;
        places[i] = {last, ref->part};
    }
    // Then the lines in page order, each in its list: the records are read in the order they lie
    // in memory, and each list's next line follows its last.
    for (const List& list : lists)
        list.lines->reserve(list.count);
    for (size_t i = 0; i < records.size(); ++i) {
        if (places[i].list == none)
            continue;
        const List& list = lists[places[i].list];
        // The id and part come from the first pass, so the clip URI is not parsed a second time.
        makeLine(records[i], list.id, places[i].part, [&](auto&&... fields) {
            list.lines->emplace_back(std::forward<decltype(fields)>(fields)...);
        });
    }
    return out;
}

// Searches every line it is given, in their order, replaced ones too if the caller passes them. A
// query that is blank after trimming finds nothing.
std::optional<SpeechLine> SpeechRecords::search(std::string_view query, const std::vector<SpeechLine>& lines) {
    const std::string needle = foldedText(trimmedText(query));
    if (needle.empty())
        return std::nullopt;
    const SpeechLine* line = firstHolding(needle, lines);
    return line != nullptr ? std::optional(*line) : std::nullopt;
}

std::optional<SpeechHit> SpeechRecords::hit(std::string_view query, const RecordingChannel& channel,
                                            const std::map<std::string, RecordingSpeech>& speech) {
    // The query is folded once for the whole channel: a search runs every keystroke.
    const std::string needle = foldedText(trimmedText(query));
    if (needle.empty())
        return std::nullopt;
    // The channel's recordings come newest first, so the hit is from the newest recording that has
    // one. Recordings without an entry in `speech` are passed over.
    for (const RecordingSummary& r : channel.recordings) {
        const auto found = speech.find(r.jobID);
        if (found == speech.end())
            continue;
        if (const SpeechLine* line = firstHolding(needle, found->second.all, found->second.newest))
            return SpeechHit{*line};
    }
    return std::nullopt;
}

v1::RecordQuery SpeechRecords::query(const std::vector<RecordingSummary>& recordings, RecordingTime now) {
    v1::RecordQuery q;
    q.set_protocol(std::string(protocolName));
    q.set_limit(queryLimit);
    // The lower bound is set only when every recording has a start; one with an unknown start
    // could have records from before any bound taken from the others.
    const bool allStarted = !recordings.empty() && std::all_of(recordings.begin(), recordings.end(),
                                                               [](const RecordingSummary& r) { return r.startedAt.has_value(); });
    if (allStarted) {
        RecordingTime earliest = *recordings.front().startedAt;
        for (const auto& r : recordings)
            earliest = std::min(earliest, *r.startedAt);
        q.set_since_ns(offsetNs(earliest, -60));
    }
    RecordingTime latest = now;
    if (!recordings.empty()) {
        // Starts from the first recording and not from now, so that a channel whose recordings
        // have all ended gets an upper bound in the past. With ends at 10:00 and 11:00 the bound
        // is 11:01; a recording without an end counts as now, giving 60 s from now.
        latest = recordings.front().endedAt.value_or(now);
        for (const auto& r : recordings)
            latest = std::max(latest, r.endedAt.value_or(now));
    }
    q.set_until_ns(offsetNs(latest, 60));
    return q;
}

v1::DecodeConfig SpeechRecords::transcribeConfig(const std::string& recordingURI, const std::string& decoder) {
    v1::DecodeConfig c;
    c.set_decoder(decoder);
    // transcription() finds jobs by comparing this field as a string, so both must be given the
    // same spelling of the URI.
    c.set_source_uri(recordingURI);
    c.set_keep(true);
    return c;
}

bool SpeechRecords::canTranscribe(const v1::DecoderManifest* decoder, const v1::AIState& ai) {
    if (decoder == nullptr || decoder->input().mode() != v1::SEGMENTED)
        return false;
    // A decoder that names no credential provider needs no AI set up. For the others the question
    // is put for the whole provider catalogue, not just for the provider the decoder names.
    return decoder->credential_provider().empty() || AISettings::hasAnyAI(ai, ProviderCatalog::all());
}

SpeechRecords::Models SpeechRecords::models(const v1::AIState& ai, const std::vector<AIProvider>& providers) {
    Models out;
    const auto chosen = std::find_if(ai.features().begin(), ai.features().end(),
                                     [](const v1::FeatureModel& f) { return f.feature() == feature; });
    if (chosen != ai.features().end())
        out.current = chosen->model();
    // The model in use leads the list even when no provider offers it; the others follow in
    // provider order, each once.
    if (!out.current.empty())
        out.offered.push_back(out.current);
    for (const AIProvider& p : providers) {
        if (std::find(p.features.begin(), p.features.end(), feature) == p.features.end())
            continue;
        for (const std::string& m : p.models) {
            if (std::find(out.offered.begin(), out.offered.end(), m) == out.offered.end())
                out.offered.push_back(m);
        }
    }
    return out;
}

std::string SpeechRecords::frequencyWords(uint64_t hz) {
    const double f = static_cast<double>(hz);
    if (hz < 1000)
        return std::to_string(hz) + " Hz";
    if (hz < 1'000'000)
        return fixedText(f / 1e3, 3) + " kHz";
    // From 999,999,500 Hz on, three decimals would round to "1000.000 MHz", so GHz takes over
    // there. A frequency ending in 500 Hz gets a fourth decimal: 446,012,500 Hz is "446.0125 MHz".
    if (hz < 999'999'500)
        return fixedText(f / 1e6, hz % 1000 == 500 ? 4 : 3) + " MHz";
    return fixedText(f / 1e9, 3) + " GHz";
}

// Says what will be sent and where before a job starts. The destination is the first that applies:
// the stored endpoint, the hosts the decoder declares, "on this computer" when it names no
// provider either, else the provider's name. A change to how decoders reach the network must be
// followed here.
std::string SpeechRecords::question(const RecordingManifest& manifest, const v1::DecoderManifest& decoder,
                                    const std::string& model, const v1::AIState& ai) {
    std::string q = "Transcribe " + RecordingSummary::partsWords(static_cast<int64_t>(manifest.parts.size())) + ", " +
                    fixedText(static_cast<double>(squelchOpenMs(manifest)) / 60000, 1) +
                    " min of squelch-open audio from " + frequencyWords(manifest.frequencyHz) + " " + manifest.mode +
                    ", with " + decoder.name();
    if (!model.empty())
        q += ", model " + model;
    // The decoder sends to the endpoint stored with its provider's key when there is one.
    std::string endpoint;
    if (!decoder.credential_provider().empty()) {
        for (const auto& c : ai.credentials()) {
            if (c.provider() == decoder.credential_provider() && !c.endpoint().empty()) {
                endpoint = c.endpoint();
                break;
            }
        }
    }
    q += " (";
    if (!endpoint.empty()) {
        std::string_view host = endpoint;
        // The order of the cuts matters. The scheme goes first, as its slashes would otherwise end
        // the host at once; then the path, query and fragment, which may hold an "@" of their own;
        // last any user name and password before the "@", so they are never displayed. A port
        // stays.
        if (const size_t scheme = host.find("://"); scheme != std::string_view::npos)
            host.remove_prefix(scheme + 3);
        host = host.substr(0, host.find_first_of("/?#"));
        if (const size_t at = host.rfind('@'); at != std::string_view::npos)
            host.remove_prefix(at + 1);
        q += "sends the audio to " + std::string(host);
    } else if (decoder.contacts_hosts_size() > 0) {
        std::string hosts;
        for (const auto& h : decoder.contacts_hosts())
            hosts += (hosts.empty() ? "" : ", ") + h;
        q += "sends the audio to " + hosts;
    } else if (decoder.credential_provider().empty()) {
        q += "on this computer; no audio leaves it";
    } else {
        q += "sends the audio to " + ProviderCatalog::name(decoder.credential_provider(), ProviderCatalog::all());
    }
    q += ")";
    if (!model.empty())
        q += "; the speech model is set to " + model + " for this and later jobs";
    return q + "?";
}

// Takes the greatest job id whatever the job's state, so a failed later attempt hides an earlier
// finished one.
std::optional<v1::Job> SpeechRecords::transcription(const std::string& recordingURI, const std::vector<v1::Job>& jobs) {
    const v1::Job* best = nullptr;
    for (const auto& j : jobs) {
        if (j.has_decode() && j.decode().source_uri() == recordingURI && (best == nullptr || j.job_id() > best->job_id()))
            best = &j;
    }
    return best ? std::optional(*best) : std::nullopt;
}

std::optional<std::string> SpeechRecords::statusLine(const v1::Job& job, const RecordingSpeech* speech) {
    switch (job.state()) {
    case v1::RUNNING: {
        // Counts this job's own lines in `all`, not in `newest`, where another job may hold some
        // of the overs.
        const auto n = speech == nullptr ? 0
                                         : std::count_if(speech->all.begin(), speech->all.end(),
                                                         [&](const SpeechLine& l) { return l.jobID == job.job_id(); });
        if (n == 0)
            return "Transcribing";
        return "Transcribing \u00b7 " + (n == 1 ? std::string("1 over") : std::to_string(n) + " overs") + " so far";
    }
    case v1::DEGRADED:
        return job.status_detail().empty() ? "Transcribing, held up" : job.status_detail();
    case v1::FAILED:
        // Falls back from the error's message to the status detail and then to the error code.
        return "Could not transcribe: " + (!job.error().message().empty() ? job.error().message()
                                           : !job.status_detail().empty() ? job.status_detail()
                                                                          : job.error().code());
    default:
        return std::nullopt;
    }
}

SpeechRecords::Timings SpeechRecords::timings(const v1::DecoderManifest* decoder) {
    if (decoder == nullptr)
        return {};
    // Zero means unset in the decoder's manifest, so each of the two values falls back to its
    // default on its own.
    return {decoder->input().pre_roll_ms() != 0 ? decoder->input().pre_roll_ms() : defaultPreRollMs,
            decoder->input().hang_ms() != 0 ? decoder->input().hang_ms() : defaultHangMs};
}

// Samples a second of the capture, not of the recorded audio, or 0 when unknown; callers must test
// for that before dividing. The part's own rate wins, then an anchor's, then an estimate.
double SpeechRecords::captureRate(const RecordingPart& part, const RecordingManifest& manifest) {
    if (part.captureRate && *part.captureRate != 0)
        return static_cast<double>(*part.captureRate);
    const std::string capture = part.captureID.value_or("");
    // Walks backwards, so the last listed anchor at or before the part's start decides. A part
    // without a capture accepts anchors of any capture.
    for (auto a = manifest.anchors.rbegin(); a != manifest.anchors.rend(); ++a) {
        if ((capture.empty() || a->captureID == capture) && a->fromSample <= part.startSample && a->sampleRate != 0)
            return static_cast<double>(a->sampleRate);
    }
    if (part.samples == 0)
        return 0;
    // Estimates from how many capture samples went into each recorded one: 2,400,000 capture
    // samples for 48,000 recorded at 48,000 a second is 50 × 48,000, a rate of 2,400,000.
    if (part.startSample < part.endSample && manifest.sampleRate != 0)
        return static_cast<double>(part.endSample - part.startSample) / static_cast<double>(part.samples) *
               static_cast<double>(manifest.sampleRate);
    return 0;
}

std::optional<std::pair<uint64_t, uint64_t>> SpeechRecords::range(int64_t over, const RecordingPart& part,
                                                                  const RecordingManifest& manifest, uint64_t preRollMs,
                                                                  uint64_t hangMs) {
    // Overs count from 1 in the order of the part's squelch intervals, so 0 and numbers past the
    // last interval have no range.
    if (!part.squelchIntervals || over < 1 || over > static_cast<int64_t>(part.squelchIntervals->size()))
        return std::nullopt;
    const double rate = captureRate(part, manifest);
    if (!(rate > 0))
        return std::nullopt;
    std::vector<tools::SquelchOpening> openings;
    for (const auto& i : *part.squelchIntervals)
        openings.push_back({i.openSample, i.closeSample});
    // The times are turned into capture samples: at 2,400,000 a second, a pre-roll of 500 ms is
    // 2,400 × 500 = 1,200,000 samples.
    const auto spans = tools::Segments(openings, part.startSample, part.endSample,
                                       Recordings::toUInt64(rate / 1000 * static_cast<double>(preRollMs)),
                                       Recordings::toUInt64(rate / 1000 * static_cast<double>(hangMs)));
    for (const auto& s : spans) {
        // A span may cover several openings, First to Last; an over inside it gets the range of
        // the whole span.
        if (s.First <= over && s.Last >= over)
            return std::pair(s.Start, s.End);
    }
    return std::nullopt;
}

int64_t SpeechRecords::squelchOpenMs(const RecordingManifest& manifest) {
    int64_t total = 0;
    const auto add = [&](int64_t ms) {
        // Stops at the type's maximum instead of overflowing. The test holds only for values of 0
        // or more, which is why a recorded total is clamped before it is added.
        total = ms > std::numeric_limits<int64_t>::max() - total ? std::numeric_limits<int64_t>::max() : total + ms;
    };
    for (const auto& p : manifest.parts) {
        if (p.squelchOpenMs) {
            add(std::max<int64_t>(*p.squelchOpenMs, 0));
            continue;
        }
        // Without a recorded total the time is worked out from the intervals: 4,800,000 open
        // samples at 2,400,000 a second add 2,000 ms. A part with no known rate or no intervals
        // adds nothing.
        const double rate = captureRate(p, manifest);
        if (!(rate > 0) || !p.squelchIntervals)
            continue;
        uint64_t samples = 0;
        for (const auto& i : *p.squelchIntervals) {
            // An interval that does not close after it opens counts as empty; the unsigned
            // difference would otherwise wrap to a huge number.
            const uint64_t open = i.closeSample > i.openSample ? i.closeSample - i.openSample : 0;
            samples = open > UINT64_MAX - samples ? UINT64_MAX : samples + open;
        }
        add(Recordings::toInt64(std::round(static_cast<double>(samples) / rate * 1000)));
    }
    return total;
}

std::string SpeechRecords::srtTime(double seconds) {
    std::string out;
    appendSrtTime(out, seconds);
    return out;
}

SpeechRecords::Export SpeechRecords::exportSpeech(const RecordingSpeech& speech, const RecordingManifest& manifest,
                                                  SpeechExportFormat format, const date::time_zone* zone,
                                                  uint64_t preRollMs, uint64_t hangMs) {
    Export out;
    if (format == SpeechExportFormat::text) {
        // Text export never skips a line: one without a wall time gets dashes as wide as a real
        // time, so the columns stay aligned.
        for (const size_t place : speech.newest) {
            const SpeechLine& line = speech.all[place];
            out.text += '[';
            out.text += line.wallTime ? Recordings::clock(*line.wallTime, DatePattern::time, zone) : "--:--:--";
            out.text += "] ";
            appendOneLine(out.text, line.text);
            if (!line.callsigns.empty()) {
                std::string joined;
                for (const auto& c : line.callsigns)
                    joined += (joined.empty() ? "" : ", ") + c;
                out.text += " (";
                appendOneLine(out.text, joined);
                out.text += ')';
            }
            out.text += '\n';
        }
        return out;
    }
    const auto sorted = partsInOrder(manifest);
    std::optional<RecordingTime> origin;
    // Time zero of the subtitles is the start of the lowest-numbered part. If that instant cannot
    // be found, every line is counted as skipped and the text stays empty.
    if (!sorted.empty() && sorted.front()->captureID)
        origin = manifest.wallTime(sorted.front()->startSample, *sorted.front()->captureID);
    size_t cue = 0;
    for (const size_t place : speech.newest) {
        const SpeechLine& line = speech.all[place];
        if (!origin || !line.wallTime) {
            ++out.skipped;
            continue;
        }
        // A line dated before the first part's start is shown at zero. Gaps between parts remain
        // in the times, since each is measured from the same origin.
        const double start = std::max(0.0, secondsBetween(*origin, *line.wallTime));
        // Three seconds is the length used when the over's range or its wall time cannot be found.
        double end = start + 3;
        if (const RecordingPart* part = partNumbered(sorted, line.part); part != nullptr && part->captureID) {
            if (const auto r = range(line.over, *part, manifest, preRollMs, hangMs)) {
                // The span's end includes the hang time and is never set before the start. With an
                // origin of 10:00:00, a line at 10:00:12 and a span ending at 10:00:15.5, the cue
                // runs from 00:00:12,000 to 00:00:15,500.
                if (const auto at = manifest.wallTime(r->second, *part->captureID))
                    end = std::max(start, secondsBetween(*origin, *at));
            }
        }
        // Counts only cues that are written, so skipped lines leave no gap in the numbering.
        appendPadded(out.text, static_cast<int64_t>(++cue), 1);
        out.text += '\n';
        appendSrtTime(out.text, start);
        out.text += " --> ";
        appendSrtTime(out.text, end);
        out.text += '\n';
        // A blank line ends a cue in SRT, so breaks within the text must be gone or the rest would
        // be read as a new cue.
        appendOneLine(out.text, line.text);
        out.text += "\n\n";
    }
    return out;
}

// Matches exactly, capitals included, and accepts just what rawValue writes; the file extension
// "txt" is not a raw value.
std::optional<SpeechExportFormat> SpeechRecords::exportFormat(std::string_view raw) {
    if (raw == "text")
        return SpeechExportFormat::text;
    if (raw == "srt")
        return SpeechExportFormat::srt;
    return std::nullopt;
}

std::string SpeechRecords::rawValue(SpeechExportFormat format) { return format == SpeechExportFormat::text ? "text" : "srt"; }

std::string SpeechRecords::fileExtension(SpeechExportFormat format) {
    return format == SpeechExportFormat::text ? "txt" : "srt";
}

} // namespace corvane::app
