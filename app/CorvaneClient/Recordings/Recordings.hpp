// Kept recordings as the live models and the library see them. Uses Link/ and Text/.
#pragma once

#include "CorvaneClient/Link/MirrorState.hpp"
#include "CorvaneClient/Recordings/RecordingManifest.hpp"

#include <corvane/v1/common.pb.h>
#include <corvane/v1/jobs.pb.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace date {
class time_zone;
}


namespace corvane::tools::bookmarks {
struct Bookmark;
}

namespace corvane::app {

using RecordingTime = std::chrono::system_clock::time_point;

// The Gregorian calendar in a time zone; days start at the zone's first instant of the local date.
struct Calendar {
    const date::time_zone* zone = nullptr;
};

// The date and time patterns of the library's words, written in English whatever the locale.
enum class DatePattern {
    shortWeekday, // "EEE": Mon
    weekday,      // "EEEE": Monday
    dayMonth,     // "d MMM": 7 Mar
    hourMinute,   // "HH:mm"
    time,         // "HH:mm:ss"
    isoDate,      // "yyyy-MM-dd"
};

// One recording the daemon listed, as the library shows it.
struct RecordingSummary {
    using Time = RecordingTime;
    std::string uri;
    std::string jobID; // the recording id
    uint64_t frequencyHz = 0;
    corvane::v1::DemodMode mode = corvane::v1::DEMOD_MODE_UNSPECIFIED;
    uint32_t bandwidthHz = 0;
    std::optional<Time> startedAt;
    std::optional<Time> endedAt;
    int64_t durationMs = 0;
    int64_t parts = 0;
    std::string endedBy;
    uint64_t sizeBytes = 0;
    // A listed RECORDING resource; facts missing or not decimal integers in range are 0 or none.
    static RecordingSummary from(const corvane::v1::Resource& resource);
    std::optional<Time> lastActivity() const { return endedAt ? endedAt : startedAt; }
    static std::string durationWords(int64_t ms);
    static std::string partsWords(int64_t parts);
    friend bool operator==(const RecordingSummary&, const RecordingSummary&) = default;
};

struct RecordingGroup;
struct DayRows;
struct PartInspectorWords;

// The texts of the player bar and how far it has played, 0 to 1.
struct PlayerWords {
    std::string title;
    std::string time;
    std::string played;
    std::string length;
    double fraction = 0;
    friend bool operator==(const PlayerWords&, const PlayerWords&) = default;
};

// A click on the record switch, shown until the daemon's job list agrees. Its time is of the session's
// steady clock, so that a wall-clock step cannot hold a click for longer.
struct RecordSwitchClick {
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::duration<double> holdSeconds{3};
    uint64_t frequencyHz = 0;
    corvane::v1::DemodMode mode = corvane::v1::DEMOD_MODE_UNSPECIFIED;
    bool on = false;
    Clock::time_point at{};

    bool names(uint64_t hz, corvane::v1::DemodMode m) const;
    // For the first 3 s after the click, never for a click dated after now.
    bool isHeld(Clock::time_point now) const;
    // What the switch of the tuned channel shows: a held click on it, else whether a job records it.
    static bool shown(const std::optional<RecordSwitchClick>& pending, std::optional<uint64_t> frequencyHz,
                      corvane::v1::DemodMode mode, bool running, Clock::time_point now);
    friend bool operator==(const RecordSwitchClick&, const RecordSwitchClick&) = default;
};

// The recordings made on one frequency; its id is the frequency in decimal digits.
struct RecordingChannel {
    uint64_t frequencyHz = 0;
    corvane::v1::DemodMode mode = corvane::v1::DEMOD_MODE_UNSPECIFIED;
    std::optional<std::string> bookmarkName;
    std::vector<RecordingSummary> recordings; // newest first
    bool running = false;
    std::optional<RecordingTime> latest;

    std::string id() const { return std::to_string(frequencyHz); }
    std::string frequencyText() const;
    std::string title() const;
    std::string subtitle(RecordingTime now, Calendar calendar) const;
    // The sidebar's search: the trimmed, folded query inside the title, frequency, day words or a
    // start's weekday.
    bool matches(std::string_view query, RecordingTime now, Calendar calendar) const;
    friend bool operator==(const RecordingChannel&, const RecordingChannel&) = default;

private:
    std::optional<std::string> latestWords(RecordingTime now, Calendar calendar) const;
};

struct Recordings {
    // The running record jobs that ride on a capture, in mirror order: one recording a channel of it,
    // or one without a channel whose frequency a job-owned channel of the capture holds.
    static std::vector<corvane::v1::Job> jobs(const std::string& ridingCaptureID, const MirrorState& mirror);
    // A running record job without a channel of its own at the frequency (within 1 Hz) and mode (either
    // unspecified matches).
    static bool recordJobMatches(const corvane::v1::Job& job, uint64_t frequencyHz,
                                 corvane::v1::DemodMode mode);
    static constexpr uint64_t matchToleranceHz = 1;
    static constexpr uint32_t windowPreRollMs = 500;
    static constexpr uint32_t windowHangMs = 500;
    // Within 1 Hz, and modes equal or either unspecified.
    static bool sameChannel(uint64_t firstHz, corvane::v1::DemodMode firstMode, uint64_t secondHz,
                            corvane::v1::DemodMode secondMode);
    // The last running record job without a channel of its own on that channel.
    static std::optional<corvane::v1::Job> activeJob(const std::vector<corvane::v1::Job>& jobs, uint64_t frequencyHz,
                                                     corvane::v1::DemodMode mode);
    // The recordings made exactly on the frequency in an agreeing mode, newest start first, the
    // running one before all.
    static std::vector<std::string> recordingIDs(uint64_t frequencyHz, corvane::v1::DemodMode mode,
                                                 const std::vector<RecordingSummary>& summaries,
                                                 const std::optional<std::string>& running);
    // A squelch-gated recording of the tuned channel, with the app's short pre-roll and hang.
    static corvane::v1::RecordConfig config(uint64_t frequencyHz, corvane::v1::DemodMode mode, uint32_t bandwidthHz,
                                            double squelchDBFS);
    static corvane::v1::RecordConfig pageConfig(const RecordingChannel& channel, const std::vector<RecordingGroup>& groups);
    // The running recordings on the capture whose band a move to [lowHz, highHz] would leave.
    static std::vector<corvane::v1::Job> leftOut(const std::string& captureID, uint64_t lowHz, uint64_t highHz,
                                                 const MirrorState& mirror);
    static std::optional<std::string> retuneWords(const std::vector<corvane::v1::Job>& jobs);
    static std::optional<std::string> failureNotice(const corvane::v1::Job& job);
    static std::string statusLine(const corvane::v1::Job& job, const RecordingManifest* manifest,
                                  const date::time_zone* zone);
    static uint64_t storeUsedBytes(const std::vector<RecordingSummary>& summaries);

    // RUNNING or DEGRADED.
    static bool isActive(const corvane::v1::Job& job);
    static const corvane::v1::RecordConfig* recordConfig(const corvane::v1::Job& job);
    static bool isRunningRecord(const corvane::v1::Job& job) { return isActive(job) && recordConfig(job) != nullptr; }

    // Channels by exact frequency, running ones first, then the latest activity, then lower frequency.
    static std::vector<RecordingChannel> channels(const std::vector<RecordingSummary>& recordings,
                                                  const std::vector<tools::bookmarks::Bookmark>& bookmarks,
                                                  const std::vector<corvane::v1::Job>& jobs);

    // Words of days, times and sizes.
    static std::string format(RecordingTime t, DatePattern pattern, Calendar calendar);
    // Local days from t's day to now's, never below 0.
    static int64_t daysBefore(RecordingTime t, RecordingTime now, Calendar calendar);
    static std::string dayWords(RecordingTime t, RecordingTime now, Calendar calendar);
    static std::string shortDayWords(RecordingTime t, RecordingTime now, Calendar calendar);
    static std::string sinceWords(int64_t createdAtNs, const date::time_zone* zone);
    static std::string sizeWords(uint64_t bytes);
    static std::string storeSizeWords(uint64_t bytes);
    static std::string storeWords(uint64_t usedBytes, uint64_t capBytes);
    static std::optional<double> storeFraction(uint64_t usedBytes, uint64_t capBytes);
    // The start of the local day holding t, and of the day after it (23 or 25 hours later across a change).
    static RecordingTime startOfDay(RecordingTime t, Calendar calendar);
    static RecordingTime nextDayStart(RecordingTime t, Calendar calendar);

    // A whole decimal integer of T's range: an optional "+" or "-", one or more ASCII digits and nothing
    // else; an unsigned T takes "-" only before zeros.
    template <class T> static std::optional<T> decimal(std::string_view text) {
        bool negative = false;
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return std::nullopt;
        if constexpr (std::is_unsigned_v<T>) {
            T value{};
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec != std::errc() || end != text.data() + text.size() || (negative && value != 0))
                return std::nullopt;
            return value;
        } else {
            uint64_t magnitude = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
            if (ec != std::errc() || end != text.data() + text.size())
                return std::nullopt;
            const auto max = static_cast<uint64_t>(std::numeric_limits<T>::max());
            if (magnitude > max + (negative ? 1 : 0))
                return std::nullopt;
            if (!negative || magnitude == 0)
                return static_cast<T>(magnitude);
            return static_cast<T>(-static_cast<T>(magnitude - 1) - 1);
        }
    }

    // Pages of a channel: one group a summary, in the summaries' order.
    static constexpr int64_t collapseAfterDays = 2;
    static std::vector<RecordingGroup> groups(const std::vector<RecordingSummary>& summaries,
                                              const std::map<std::string, RecordingManifest>& manifests,
                                              const std::vector<corvane::v1::Job>& jobs);
    // The first recorded width of the groups' manifests, else of the channel's summaries.
    static std::optional<uint32_t> channelWidth(const std::vector<RecordingGroup>& groups, const RecordingChannel& channel);
    // The part `step` places from the given one in part-number order.
    static std::optional<std::string> neighbourPart(std::string_view partURI, const RecordingManifest& manifest, int64_t step);

    // The channel's parts by calendar day, newest day first, "undated" last.
    static std::vector<DayRows> dayRows(const std::vector<RecordingGroup>& groups, RecordingTime now, Calendar calendar);
    static PartInspectorWords partInspectorWords(const RecordingPart& part, const RecordingManifest& manifest,
                                                 bool running, const date::time_zone* zone);
    static std::optional<std::string> droppedSentence(const RecordingPart& part, const RecordingManifest& manifest);
    static std::string spanWords(const RecordingManifest& manifest, bool running, const date::time_zone* zone);

    // Words of recordings for people.
    // Every "-" as the minus sign U+2212.
    static std::string minusSigned(const std::string& text);
    static std::string clock(RecordingTime t, DatePattern pattern, const date::time_zone* zone);
    static std::string wholeSeconds(double seconds);
    static std::string lengthWords(double seconds);
    static std::string elapsedWords(double seconds);
    static std::string endedWords(const std::string& reason, bool running);
    static std::string radioWords(const std::optional<RecordingManifest::Device>& device);
    static std::string gainWords(const std::vector<RecordingManifest::Gain>& gains);
    static std::string filesWords(const RecordingManifest& manifest);
    static std::string deleteWords(int64_t parts);
    static std::string pageWords(const std::vector<RecordingGroup>& groups);
    static std::string deleteQuestion(const std::string& channelTitle, const RecordingGroup& group, RecordingTime now,
                                      Calendar calendar);
    static std::string deleteRefusalWords(const std::string& jobID);
    static PlayerWords playerWords(const std::string& channelTitle, const RecordingPart& part,
                                   const RecordingManifest& manifest, std::optional<uint64_t> positionFrames,
                                   uint32_t positionRate, RecordingTime now, Calendar calendar);

    // Nanoseconds since 1970 as an instant; none below 1.
    static std::optional<RecordingTime> instant(int64_t ns);

    // Saturating conversions of doubles: NaN gives 0, values beyond the type its bounds.
    static int64_t toInt64(double value);
    static uint64_t toUInt64(double value);
};

} // namespace corvane::app
