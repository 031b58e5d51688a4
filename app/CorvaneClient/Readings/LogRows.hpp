// The rows of the inspector's recent transmission log: how many fit, what each one says, and the
// words around them. The session's lookups come in as functions, so tables can stand in for them.
#pragma once

#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Readings/ChannelReading.hpp"
#include "CorvaneClient/Readings/Transmissions.hpp"
#include "CorvaneClient/Recordings/PartPlayback.hpp"
#include "CorvaneClient/Recordings/Recordings.hpp"

#include <corvane/v1/common.pb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

struct LogRows {
    using WallTime = std::chrono::system_clock::time_point;

    static constexpr double rowHeight = 19;
    static constexpr double idealHeight = 201;
    static constexpr double minimumHeight = 125;
    // The header, the switch and the section's padding above the rows.
    static constexpr double aboveRows = 44 + 62;

    static constexpr std::string_view noChannel = "No channel.";
    static constexpr std::string_view nothingYet =
        "Nothing yet. A transmission is logged when the squelch closes behind it.";
    static constexpr std::string_view writingTip = "Recording: this transmission is being written to a part";
    static constexpr std::string_view onAirTime = "now";

    enum class Ink { accent, ink, inkSecondary, inkTertiary };
    enum class Trailing { empty, writing, part };

    // A kept part's play button: the part, the row it plays for, and whether it plays now.
    struct Part {
        std::string uri;
        corvane::v1::SampleTime row;
        bool playing = false;
        std::optional<double> progress; // only while playing; 0 to 1
        friend bool operator==(const Part& a, const Part& b);
    };

    struct Row {
        std::optional<SampleTime> start; // the row's identity; none for the one on the air
        std::string time;
        Ink timeInk = Ink::ink;
        std::string length;
        Ink lengthInk = Ink::ink;
        std::string signal;
        std::optional<SubAudibleTone> tone;
        std::optional<std::string> name; // shown instead of the signal word
        bool open = false;
        Trailing trailing = Trailing::empty;
        std::optional<Part> part; // with Trailing::part
        std::optional<Transmission::Marker> startMarker;
        std::optional<Transmission::Marker> endMarker;
        friend bool operator==(const Row&, const Row&) = default;
    };

    struct Inputs {
        const TransmissionLog* log = nullptr; // none without a followed channel
        // The merged group at the tuned frequency; none for one bookmark or none.
        std::optional<BookmarkGroup> group;
        // A record job of the channel is RUNNING (not DEGRADED).
        bool jobRunning = false;
        std::optional<SignalWord> onAirSignal;
        std::optional<double> timeOnAirSeconds;
        std::function<std::optional<std::string>(const Transmission&)> keptPart;
        std::function<std::optional<WallTime>(const SampleTime&)> wallTime;
        std::function<std::optional<double>(const SampleTime&)> secondsAgo;
        const PartPlayback* playback = nullptr;
        std::optional<double> playbackProgress;
    };

    // (h − 106) / 19 rows, truncated, at least one.
    static int budget(double height);
    // The group at exactly that frequency, only when more than one bookmark shares it.
    static std::optional<BookmarkGroup> mergedGroup(std::optional<uint64_t> tunedHz,
                                                    const std::vector<Bookmark>& bookmarks);
    // The same through the store's index by frequency, without a pass over every bookmark.
    static std::optional<BookmarkGroup> mergedGroup(std::optional<uint64_t> tunedHz,
                                                    const BookmarkStore& store);
    // The on-air row first, then the newest finished ones, budget rows in all.
    static std::vector<Row> rows(const Inputs& in, int budget);
    // The words under the header when no row shows; none when one does.
    static std::optional<std::string> emptyWords(const TransmissionLog* log);
    // The day of the newest transmission ("today", "yesterday", …); empty when nothing dates it.
    static std::string dayWords(const TransmissionLog* log,
                                const std::function<std::optional<WallTime>(const SampleTime&)>& wallTime,
                                WallTime now, Calendar calendar);
    // "14:05:09" on the wall clock, else the time before the newest sample ("−1:23"), else "—".
    static std::string timeWords(const SampleTime& start,
                                 const std::function<std::optional<WallTime>(const SampleTime&)>& wallTime,
                                 const std::function<std::optional<double>(const SampleTime&)>& secondsAgo);
    // " · PL 100.0"; empty without a tone.
    static std::string toneText(const std::optional<SubAudibleTone>& tone);
    // "Cut by recording on and off"; none without markers.
    static std::optional<std::string> markerWords(std::optional<Transmission::Marker> start,
                                                  std::optional<Transmission::Marker> end);
    // The playback is of that part and was started from this very row: the whole start compared,
    // so the same sample index of another capture is another row.
    static bool playing(const PartPlayback& playback, const std::string& uri,
                        const corvane::v1::SampleTime& row);
    static corvane::v1::SampleTime wire(const SampleTime& t);
};

} // namespace corvane::app
