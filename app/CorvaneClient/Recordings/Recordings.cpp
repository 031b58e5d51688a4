/*
 * Reads recording jobs and resources into plain values and puts days, sizes and channels into
 * words. RecordingSummary::from parses a resource's metadata, and Recordings::channels gathers
 * such summaries by frequency, names them from the bookmarks and sorts them for the list. The day
 * functions go through localDay and dayStart, so one Calendar must be passed throughout for days
 * and words to agree. An unset time is an empty optional from instant onward, and the sorts place
 * it last.
 */
#include "CorvaneClient/Recordings/Recordings.hpp"

namespace corvane::app {

namespace v1 = corvane::v1;

// Gives the running record jobs that ride on one capture, in the mirror's order. A job that names
// a channel is decided by that channel's capture alone; one without a channel id is matched by
// frequency against the capture's channels.
std::vector<v1::Job> Recordings::jobs(const std::string& ridingCaptureID, const MirrorState& mirror) {
    std::vector<v1::Job> out;
    const auto channels = mirror.channelsIn(ridingCaptureID);
    for (const auto& job : mirror.jobs) {
        if (!isRunningRecord(job)) {
            continue;
        }
        const auto& config = job.record();
        bool rides = false;
        if (!config.channel_id().empty()) {
            const auto channel = mirror.channel(config.channel_id());
            // A channel id the mirror does not know leaves the job out.
            rides = channel && channel->capture_id() == ridingCaptureID;
        } else {
            for (const auto& c : channels) {
                // Channels of other owner kinds may sit at the same frequency, so the owner must
                // be a job as well.
                if (c.owner().kind() == "job" && c.required_hz() == config.frequency_hz()) {
                    rides = true;
                    break;
                }
            }
        }
        if (rides) {
            out.push_back(job);
        }
    }
    return out;
}

bool Recordings::recordJobMatches(const v1::Job& job, uint64_t frequencyHz, v1::DemodMode mode) {
    // A job bound to a channel by id never matches by frequency and mode, even if both are equal.
    if (!isRunningRecord(job) || !job.record().channel_id().empty()) {
        return false;
    }
    return sameChannel(job.record().frequency_hz(), job.record().mode(), frequencyHz, mode);
}

} // namespace corvane::app

// Summaries, channels and the words of days and sizes.

#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "CorvaneClient/Text/CanonicalText.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/FixedText.hpp"
#include "pkg/bookmarkfile/Bookmark.hpp"

#include <date/tz.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace corvane::app {

namespace {

using std::chrono::nanoseconds;

// A Calendar without a zone means UTC. locate_zone throws if the time zone database lacks the
// name.
const date::time_zone* zoneOf(Calendar calendar) {
    return calendar.zone != nullptr ? calendar.zone : date::locate_zone("Etc/UTC");
}

date::local_time<nanoseconds> localTime(RecordingTime t, const date::time_zone* zone) {
    return zone->to_local(std::chrono::time_point_cast<nanoseconds>(t));
}

// Floors in local time, so the same instant can fall on different days in different zones.
date::local_days localDay(RecordingTime t, Calendar calendar) {
    return date::floor<date::days>(localTime(t, zoneOf(calendar)));
}

RecordingTime dayStart(date::local_days day, Calendar calendar) {
    // A midnight skipped by a clock change gives the day's first instant.
    return std::chrono::time_point_cast<RecordingTime::duration>(zoneOf(calendar)->to_sys(day, date::choose::earliest));
}

std::string twoDigitText(long value) {
    std::string out = std::to_string(value);
    return out.size() < 2 ? "0" + out : out;
}

// None for a missing key as well as for text that does not parse, so callers choose one default
// for both.
template <class N> std::optional<N> metadataNumber(const corvane::v1::Resource& r, const std::string& key) {
    const auto it = r.metadata().find(key);
    if (it == r.metadata().end())
        return std::nullopt;
    return Recordings::decimal<N>(it->second);
}

} // namespace

// Zero and negative counts mean that no time was set. RecordingSummary::from relies on this when
// it passes 0 for a missing key.
std::optional<RecordingTime> Recordings::instant(int64_t ns) {
    if (ns < 1)
        return std::nullopt;
    return RecordingTime(std::chrono::duration_cast<RecordingTime::duration>(nanoseconds(ns)));
}

bool Recordings::isActive(const v1::Job& job) { return job.state() == v1::RUNNING || job.state() == v1::DEGRADED; }

const v1::RecordConfig* Recordings::recordConfig(const v1::Job& job) { return job.has_record() ? &job.record() : nullptr; }

int64_t Recordings::toInt64(double value) {
    if (std::isnan(value))
        return 0;
    // The bound is 2^63, which a double holds exactly, while the largest int64_t would round up to
    // it. Casting a value outside the range is undefined behaviour, so both ends are caught before
    // the cast.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

uint64_t Recordings::toUInt64(double value) {
    if (std::isnan(value) || value <= 0)
        return 0;
    // The bound is 2^64, the first value that no longer fits; negative values and NaN have already
    // become 0.
    if (value >= 18446744073709551616.0)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(value);
}

RecordingSummary RecordingSummary::from(const v1::Resource& resource) {
    RecordingSummary s;
    s.uri = resource.uri();
    s.jobID = resource.originating_job_id();
    if (s.jobID.empty()) {
        // The last non-empty "/" piece of the uri.
        std::string_view rest = s.uri;
        while (!rest.empty() && rest.back() == '/')
            rest.remove_suffix(1);
        const size_t slash = rest.find_last_of('/');
        s.jobID = std::string(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
    }
    s.frequencyHz = metadataNumber<uint64_t>(resource, "frequency_hz").value_or(0);
    // A mode that is missing or has an unknown name stays unspecified, which later lets any
    // bookmark on the frequency name the channel.
    if (const auto it = resource.metadata().find("mode"); it != resource.metadata().end())
        s.mode = DemodMode::named(it->second).value_or(v1::DEMOD_MODE_UNSPECIFIED);
    s.bandwidthHz = metadataNumber<uint32_t>(resource, "bandwidth_hz").value_or(0);
    s.startedAt = Recordings::instant(metadataNumber<int64_t>(resource, "started_at_ns").value_or(0));
    s.endedAt = Recordings::instant(metadataNumber<int64_t>(resource, "ended_at_ns").value_or(0));
    s.durationMs = metadataNumber<int64_t>(resource, "duration_ms").value_or(0);
    s.parts = metadataNumber<int64_t>(resource, "parts").value_or(0);
    if (const auto it = resource.metadata().find("ended_by"); it != resource.metadata().end())
        s.endedBy = it->second;
    s.sizeBytes = resource.size_bytes();
    return s;
}

// Cuts down instead of rounding: 59,999 ms is "59 s" and 119,999 ms is "1 min". From an hour on
// the minutes get two digits, so 3,900,000 ms is "1 h 05 min".
std::string RecordingSummary::durationWords(int64_t ms) {
    if (ms < 0)
        return "0 s";
    if (ms < 60'000)
        return std::to_string(ms / 1000) + " s";
    if (ms < 3'600'000)
        return std::to_string(ms / 60'000) + " min";
    return std::to_string(ms / 3'600'000) + " h " + twoDigitText((ms / 60'000) % 60) + " min";
}

std::string RecordingSummary::partsWords(int64_t parts) {
    return parts == 1 ? "1 part" : std::to_string(parts) + " parts";
}

std::string Recordings::format(RecordingTime t, DatePattern pattern, Calendar calendar) {
    static constexpr const char* weekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto local = localTime(t, zoneOf(calendar));
    const auto day = date::floor<date::days>(local);
    const date::year_month_day ymd(day);
    // Flooring to whole seconds keeps fractions out of the clock, and 12:00:59.9 still reads
    // 12:00:59.
    const date::hh_mm_ss clock(date::floor<std::chrono::seconds>(local - day));
    // c_encoding counts from Sunday as 0, which is why the weekday table starts there.
    const unsigned weekday = date::weekday(day).c_encoding();
    switch (pattern) {
    case DatePattern::shortWeekday:
        // Relies on the first three letters of the English names being their short forms.
        return std::string(weekdays[weekday], 3);
    case DatePattern::weekday:
        return weekdays[weekday];
    case DatePattern::dayMonth:
        return std::to_string(static_cast<unsigned>(ymd.day())) + " " + months[static_cast<unsigned>(ymd.month()) - 1];
    case DatePattern::hourMinute:
        return twoDigitText(clock.hours().count()) + ":" + twoDigitText(clock.minutes().count());
    case DatePattern::time:
        return twoDigitText(clock.hours().count()) + ":" + twoDigitText(clock.minutes().count()) + ":" +
               twoDigitText(clock.seconds().count());
    case DatePattern::isoDate: {
        const int year = static_cast<int>(ymd.year());
        // The sign is taken off before padding so that the zeros follow it: year 987 gives "0987"
        // and -5 gives "-0005".
        std::string y = std::to_string(year < 0 ? -year : year);
        y.insert(0, y.size() < 4 ? 4 - y.size() : 0, '0');
        return (year < 0 ? "-" : "") + y + "-" + twoDigitText(static_cast<unsigned>(ymd.month())) + "-" +
               twoDigitText(static_cast<unsigned>(ymd.day()));
    }
    }
    return {};
}

// Counts calendar days, not spans of 24 hours: 23:50 seen from 00:10 the next day is 1. A time
// later than now gives 0, so it reads as today.
int64_t Recordings::daysBefore(RecordingTime t, RecordingTime now, Calendar calendar) {
    const auto days = (localDay(now, calendar) - localDay(t, calendar)).count();
    return days > 0 ? days : 0;
}

RecordingTime Recordings::startOfDay(RecordingTime t, Calendar calendar) { return dayStart(localDay(t, calendar), calendar); }

// Adds a day to the local date instead of 24 hours to the instant, which stays right on days of 23
// or 25 hours.
RecordingTime Recordings::nextDayStart(RecordingTime t, Calendar calendar) {
    return dayStart(localDay(t, calendar) + date::days(1), calendar);
}

std::string Recordings::dayWords(RecordingTime t, RecordingTime now, Calendar calendar) {
    const int64_t d = daysBefore(t, now, calendar);
    if (d == 0)
        return "today";
    if (d == 1)
        return "yesterday";
    // Six days back is the last to get a weekday name; at seven it would be the same name as
    // today's.
    return format(t, d < 7 ? DatePattern::weekday : DatePattern::dayMonth, calendar);
}

std::string Recordings::shortDayWords(RecordingTime t, RecordingTime now, Calendar calendar) {
    const int64_t d = daysBefore(t, now, calendar);
    if (d == 0)
        return "today";
    // Unlike dayWords, yesterday gets its short weekday here.
    return format(t, d < 7 ? DatePattern::shortWeekday : DatePattern::dayMonth, calendar);
}

std::string Recordings::sinceWords(int64_t createdAtNs, const date::time_zone* zone) {
    if (createdAtNs < 1)
        return "Since now";
    // instant has a value here because counts below 1 have already returned.
    return "Since " + format(*instant(createdAtNs), DatePattern::hourMinute, Calendar{zone});
}

// Units step by 1024. KB has no decimals, MB and GB have one: 1,572,864 bytes read "1.5 MB".
std::string Recordings::sizeWords(uint64_t n) {
    const double x = static_cast<double>(n);
    if (n < 1024)
        return std::to_string(n) + " B";
    if (n < 1'048'576)
        return fixedText(x / 1024, 0) + " KB";
    if (n < 1'073'741'824)
        return fixedText(x / 1'048'576, 1) + " MB";
    return fixedText(x / 1'073'741'824, 1) + " GB";
}

std::string Recordings::storeSizeWords(uint64_t n) {
    if (n < 1024)
        return std::to_string(n) + " B";
    const double scale = n < 1'048'576 ? 1024.0 : n < 1'073'741'824 ? 1'048'576.0 : 1'073'741'824.0;
    const char* unit = n < 1'048'576 ? "KB" : n < 1'073'741'824 ? "MB" : "GB";
    const double x = static_cast<double>(n) / scale;
    // One decimal below ten units and none from there on: 5 GB reads "5.0 GB" and 50 GB reads "50
    // GB".
    return fixedText(x, x < 10 ? 1 : 0) + " " + unit;
}

std::string Recordings::storeWords(uint64_t usedBytes, uint64_t capBytes) {
    std::string out = storeSizeWords(usedBytes);
    // A cap of 0 means that there is no limit to show, and storeFraction gives none for it too.
    if (capBytes != 0)
        out += " of " + storeSizeWords(capBytes);
    return out + " \u00b7 oldest go first";
}

std::optional<double> Recordings::storeFraction(uint64_t usedBytes, uint64_t capBytes) {
    if (capBytes == 0)
        return std::nullopt;
    // Use above the cap still gives a full 1.0.
    return std::min(1.0, static_cast<double>(usedBytes) / static_cast<double>(capBytes));
}

// Builds one channel per frequency, whatever the modes of its recordings. The steps depend on
// their order: the recordings are sorted first, the newest then sets the mode, the mode picks the
// bookmark, and the channels are sorted last because index holds positions in out.
std::vector<RecordingChannel> Recordings::channels(const std::vector<RecordingSummary>& recordings,
                                                   const std::vector<tools::bookmarks::Bookmark>& bookmarks,
                                                   const std::vector<v1::Job>& jobs) {
    std::set<std::string> running;
    for (const auto& job : jobs) {
        if (isRunningRecord(job))
            running.insert(job.job_id());
    }
    std::vector<RecordingChannel> out;
    std::map<uint64_t, size_t> index;
    for (const RecordingSummary& r : recordings) {
        // On a new frequency, out.size() is the position the channel is about to take, so the push
        // must follow before out is read at it.
        auto [it, fresh] = index.try_emplace(r.frequencyHz, out.size());
        if (fresh) {
            RecordingChannel c;
            c.frequencyHz = r.frequencyHz;
            c.mode = r.mode;
            out.push_back(std::move(c));
        }
        RecordingChannel& c = out[it->second];
        c.recordings.push_back(r);
        if (running.count(r.jobID) != 0)
            c.running = true;
        // A recording without any activity time leaves latest as it is.
        if (const auto at = r.lastActivity(); at && (!c.latest || *at > *c.latest))
            c.latest = at;
    }
    // The bookmarks by frequency, each frequency's in list order: a thousand of them meet a thousand channels.
    std::vector<const tools::bookmarks::Bookmark*> byHz;
    byHz.reserve(bookmarks.size());
    for (const auto& b : bookmarks)
        byHz.push_back(&b);
    // Sorting pointers leaves the caller's bookmarks in place, and stability lets the earlier of
    // two bookmarks on one frequency win.
    std::stable_sort(byHz.begin(), byHz.end(), [](const auto* a, const auto* b) { return a->Hz < b->Hz; });
    for (RecordingChannel& c : out) {
        std::stable_sort(c.recordings.begin(), c.recordings.end(), [](const RecordingSummary& a, const RecordingSummary& b) {
            // An empty optional compares less than any value, so the descending order puts it
            // last.
            return a.lastActivity() > b.lastActivity(); // none sorts as the distant past
        });
        // The list cannot be empty, since a channel is created together with its first recording.
        // This replaces the mode set at creation, which came from input order.
        c.mode = c.recordings.front().mode;
        const auto first = std::lower_bound(byHz.begin(), byHz.end(), c.frequencyHz,
                                            [](const auto* b, uint64_t hz) { return b->Hz < hz; });
        for (auto at = first; at != byHz.end() && (*at)->Hz == c.frequencyHz; ++at) {
            const auto& b = **at;
            const auto named = DemodMode::named(b.Mode);
            // A bookmark fits if its mode is the channel's, or if either side has no usable mode.
            // With bookmarks for two modes on one frequency, the one of another mode is passed
            // over and the search goes on.
            if (!named || *named == c.mode || c.mode == v1::DEMOD_MODE_UNSPECIFIED) {
                c.bookmarkName = b.Name;
                break;
            }
        }
    }
    // Running channels come first, then the latest activity, and the frequency settles ties, so
    // the order does not hang on that of the input.
    std::stable_sort(out.begin(), out.end(), [](const RecordingChannel& a, const RecordingChannel& b) {
        if (a.running != b.running)
            return a.running;
        if (a.latest != b.latest)
            return a.latest > b.latest;
        return a.frequencyHz < b.frequencyHz;
    });
    return out;
}

std::string RecordingChannel::frequencyText() const { return FrequencyEntry::fieldText(frequencyHz); }

std::string RecordingChannel::title() const { return bookmarkName ? *bookmarkName : frequencyText(); }

// A running channel says "now" whatever its latest time is; one with no time at all gives none,
// and subtitle then shows the count alone.
std::optional<std::string> RecordingChannel::latestWords(RecordingTime now, Calendar calendar) const {
    if (running)
        return "now";
    if (!latest)
        return std::nullopt;
    return Recordings::shortDayWords(*latest, now, calendar);
}

std::string RecordingChannel::subtitle(RecordingTime now, Calendar calendar) const {
    const std::string count =
        recordings.size() == 1 ? "1 recording" : std::to_string(recordings.size()) + " recordings";
    const auto tail = latestWords(now, calendar);
    return tail ? count + " \u00b7 " + *tail : count;
}

// A query finds a channel by its title, its frequency, its latest-activity words or the weekday of
// a recording's start. A blank query matches everything.
bool RecordingChannel::matches(std::string_view query, RecordingTime now, Calendar calendar) const {
    const std::string needle = foldedText(trimmedText(query));
    if (needle.empty())
        return true;
    const auto holds = [&](const std::string& text) { return containsFolded(text, needle); };
    // The title hides the frequency when a bookmark names the channel, so the frequency is tried
    // as well.
    if (holds(title()) || holds(frequencyText()))
        return true;
    if (const auto words = latestWords(now, calendar); words && holds(*words))
        return true;
    return std::any_of(recordings.begin(), recordings.end(), [&](const RecordingSummary& r) {
        // Uses the full weekday name whatever the recording's age, so "tue" also finds a Tuesday
        // months back, which the page shows as a date.
        return r.startedAt && holds(Recordings::format(*r.startedAt, DatePattern::weekday, calendar));
    });
}

} // namespace corvane::app
