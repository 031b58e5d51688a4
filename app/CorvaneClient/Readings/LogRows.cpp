/*
 * Turns a channel's transmission log into the rows of a list and the words around it. The height
 * of the view gives a row budget; rows then puts the transmission on the air first and fills the
 * rest from the front of the closed ones. Times, kept parts and ages come from lookup functions
 * that may be unset, and each is tested before it is called. A value that cannot be found ends up
 * as a placeholder text or an empty field, so a row is still made without it.
 */
#include "CorvaneClient/Readings/LogRows.hpp"

#include "CorvaneClient/Link/MessageEquality.hpp"
#include "CorvaneClient/Readings/WallClock.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::app {

namespace {

// Stands for a missing number when a Reading function takes a plain double.
constexpr double noLogValue = std::numeric_limits<double>::quiet_NaN();

std::string signalText(std::optional<SignalWord> word) {
    return word ? SignalWords::word(*word) : std::string(Reading::absent);
}

std::optional<std::string> nameFor(const std::optional<BookmarkGroup>& group,
                                   const std::optional<SubAudibleTone>& tone) {
    if (!group) {
        return std::nullopt;
    }
    // The tone picks the entry among bookmarks that share the frequency, so two rows of one log
    // can carry different names.
    return group->entry(tone).Name;
}

} // namespace

bool operator==(const LogRows::Part& a, const LogRows::Part& b) {
    // The row is a protobuf message, which has no operator== of its own, so it goes through
    // messagesEqual.
    return a.uri == b.uri && messagesEqual(a.row, b.row) && a.playing == b.playing &&
           a.progress == b.progress;
}

int LogRows::budget(double height) {
    if (!std::isfinite(height)) {
        return 1;
    }
    // A height of 201 leaves 95 above the fixed 106, which is 5 rows; 125 leaves 19, which is 1.
    // The limits are applied while the value is still a double, since converting one that does not
    // fit an int is undefined.
    const double rows = std::trunc((height - aboveRows) / rowHeight);
    return rows < 1 ? 1 : rows > 1000 ? 1000 : static_cast<int>(rows);
}

std::optional<BookmarkGroup> LogRows::mergedGroup(std::optional<uint64_t> tunedHz,
                                                  const std::vector<Bookmark>& bookmarks) {
    if (!tunedHz) {
        return std::nullopt;
    }
    auto group = BookmarkGroup::at(*tunedHz, bookmarks);
    // A lone bookmark gives no group, so its rows show the signal word instead of a name.
    if (!group || !group->isMerged()) {
        return std::nullopt;
    }
    return group;
}

std::optional<BookmarkGroup> LogRows::mergedGroup(std::optional<uint64_t> tunedHz,
                                                  const BookmarkStore& store) {
    if (!tunedHz) {
        return std::nullopt;
    }
    auto group = BookmarkGroup::at(*tunedHz, store);
    if (!group || !group->isMerged()) {
        return std::nullopt;
    }
    return group;
}

corvane::v1::SampleTime LogRows::wire(const SampleTime& t) {
    corvane::v1::SampleTime w;
    w.set_capture_id(t.captureID);
    w.set_sample_index(t.sampleIndex);
    return w;
}

bool LogRows::playing(const PartPlayback& playback, const std::string& uri,
                      const corvane::v1::SampleTime& row) {
    // The URI alone is not enough, because several rows may belong to the same part; the start
    // tells them apart.
    return playback.playingURI == uri && playback.playingRowStart &&
           messagesEqual(*playback.playingRowStart, row);
}

std::vector<LogRows::Row> LogRows::rows(const Inputs& in, int budget) {
    std::vector<Row> out;
    if (in.log == nullptr) {
        return out;
    }
    const auto& onAir = in.log->onAir();
    // This row is added whatever the budget is, and its start stays unset because the transmission
    // is not finished.
    if (onAir) {
        Row r;
        r.time = std::string(onAirTime);
        r.timeInk = Ink::accent;
        r.length = Reading::seconds(in.timeOnAirSeconds.value_or(noLogValue));
        r.lengthInk = Ink::inkSecondary;
        r.signal = signalText(in.onAirSignal);
        r.tone = onAir->tone;
        r.name = nameFor(in.group, onAir->tone);
        r.open = true;
        r.trailing = in.jobRunning ? Trailing::writing : Trailing::empty;
        r.startMarker = onAir->startMarker;
        out.push_back(std::move(r));
    }
    const auto& closed = in.log->closed();
    // With a budget of 5 and a transmission on the air, 4 closed rows fit. The lower limit of 0
    // matters because a negative int turned into size_t would become a huge count.
    const size_t room = static_cast<size_t>(std::max(0, budget - (onAir ? 1 : 0)));
    const size_t shown = std::min(room, closed.size());
    for (size_t i = 0; i < shown; ++i) {
        const Transmission& t = closed[i];
        // An unset std::function throws when called, so without a lookup the transmission counts
        // as not kept and is drawn in the faint ink.
        const auto kept = in.keptPart ? in.keptPart(t) : std::nullopt;
        const Ink ink = kept ? Ink::ink : Ink::inkTertiary;
        Row r;
        r.start = t.start;
        r.time = timeWords(t.start, in.wallTime, in.secondsAgo);
        r.timeInk = ink;
        r.length = Reading::seconds(t.seconds);
        r.lengthInk = ink;
        r.signal = signalText(SignalWords::of(t.peakSNRDB));
        r.tone = t.tone;
        r.name = nameFor(in.group, t.tone);
        if (kept) {
            Part p;
            p.uri = *kept;
            p.row = wire(t.start);
            // The URI and the row start have to be filled in first, as both are compared with the
            // playback.
            p.playing = in.playback != nullptr && playing(*in.playback, p.uri, p.row);
            if (p.playing && in.playbackProgress) {
                p.progress = std::clamp(*in.playbackProgress, 0.0, 1.0);
            }
            r.trailing = Trailing::part;
            r.part = std::move(p);
        }
        r.startMarker = t.startMarker;
        r.endMarker = t.endMarker;
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<std::string> LogRows::emptyWords(const TransmissionLog* log) {
    if (log == nullptr) {
        return std::string(noChannel);
    }
    if (!log->onAir() && log->closed().empty()) {
        return std::string(nothingYet);
    }
    return std::nullopt;
}

std::string LogRows::dayWords(const TransmissionLog* log,
                              const std::function<std::optional<WallTime>(const SampleTime&)>& wallTime,
                              WallTime now, Calendar calendar) {
    if (log == nullptr || !wallTime) {
        return {};
    }
    std::optional<SampleTime> instant;
    // The transmission on the air is newer than the closed ones, so it sets the day when there is
    // one.
    if (log->onAir()) {
        instant = log->onAir()->since;
    } else if (!log->closed().empty()) {
        instant = log->closed().front().start;
    }
    if (!instant) {
        return {};
    }
    const auto date = wallTime(*instant);
    if (!date) {
        return {};
    }
    return Recordings::dayWords(*date, now, calendar);
}

std::string LogRows::timeWords(const SampleTime& start,
                               const std::function<std::optional<WallTime>(const SampleTime&)>& wallTime,
                               const std::function<std::optional<double>(const SampleTime&)>& secondsAgo) {
    // A wall clock lookup that is set but has no answer for this start falls through to the
    // relative time.
    if (wallTime) {
        if (const auto date = wallTime(start)) {
            return WallClock::hms(*date);
        }
    }
    const auto ago = secondsAgo ? secondsAgo(start) : std::nullopt;
    return Reading::relative(ago.value_or(noLogValue));
}

std::string LogRows::toneText(const std::optional<SubAudibleTone>& tone) {
    return tone ? " \u00b7 " + tone->words() : std::string();
}

std::optional<std::string> LogRows::markerWords(std::optional<Transmission::Marker> start,
                                                std::optional<Transmission::Marker> end) {
    const auto word = [](Transmission::Marker m) {
        return m == Transmission::Marker::recordingOn ? "on" : "off";
    };
    if (start && end) {
        return std::string("Cut by recording ") + word(*start) + " and " + word(*end);
    }
    if (start || end) {
        // Exactly one marker is set here, because the case with both has returned above.
        return std::string("Cut by recording ") + word(start ? *start : *end);
    }
    return std::nullopt;
}

} // namespace corvane::app
