// The phrases of recordings, pages and the player bar.

#include "CorvaneClient/Recordings/RecordingPages.hpp"
#include "CorvaneClient/Text/FixedText.hpp"
#include "CorvaneClient/Text/TextCase.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::app {

namespace {

const char* const wordDot = " \u00b7 ";
const char* const dash = "\u2014";

// Upper-cases the first character and leaves the other bytes as they are.
std::string capitalised(const std::string& text) {
    if (text.empty())
        return text;
    // The first code point, however many bytes it has.
    size_t n = 1;
    // UTF-8 continuation bytes have the form 10xxxxxx, so the loop stops at the next lead byte and
    // never cuts a character in two.
    while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80)
        ++n;
    return upperCased(text.substr(0, n)) + text.substr(n);
}

// Rounded to the nearest whole number, halves away from zero, never below 0; non-finite is 0.
int64_t roundedNonNegative(double value) {
    if (!std::isfinite(value) || value <= 0)
        return 0;
    return Recordings::toInt64(std::round(value));
}

} // namespace

// Puts the typographic minus U+2212 in place of each hyphen. Going byte by byte works for UTF-8,
// where '-' cannot occur inside a longer character.
std::string Recordings::minusSigned(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '-' ? std::string("\u2212") : std::string(1, c);
    return out;
}

std::string Recordings::clock(RecordingTime t, DatePattern pattern, const date::time_zone* zone) {
    return format(t, pattern, Calendar{zone});
}

std::string Recordings::wholeSeconds(double seconds) {
    const int64_t s = roundedNonNegative(seconds);
    if (!std::isfinite(seconds) || seconds <= 0)
        return "0 s";
    // A positive length never reads as zero: 0.2 rounds to 0 and is raised to "1 s".
    return std::to_string(std::max<int64_t>(s, 1)) + " s";
}

// Rounds before picking the units, so 59.6 becomes 60 and reads "1 m 0 s", not "60 s". From an
// hour on the seconds are dropped and the minutes padded: 3900 gives "1 h 05 m".
std::string Recordings::lengthWords(double seconds) {
    const int64_t s = roundedNonNegative(seconds);
    if (s < 60)
        return std::to_string(s) + " s";
    if (s < 3600)
        return std::to_string(s / 60) + " m " + std::to_string(s % 60) + " s";
    std::string minutes = std::to_string((s / 60) % 60);
    return std::to_string(s / 3600) + " h " + (minutes.size() < 2 ? "0" : "") + minutes + " m";
}

std::string Recordings::elapsedWords(double seconds) {
    // Counts in whole tenths so that rounding carries into the minutes. 65.34 gives 653 tenths:
    // 653 / 600 is 1 minute and 53 tenths remain, padded to "1:05.3". 59.96 gives 600 and so
    // "1:00.0".
    const int64_t t = roundedNonNegative(seconds * 10);
    std::string rest = fixedText(static_cast<double>(t % 600) / 10, 1);
    rest.insert(0, rest.size() < 4 ? 4 - rest.size() : 0, '0');
    return std::to_string(t / 600) + ":" + rest;
}

// A running job ignores the reason. A reason outside the table is shown as it came, with its first
// letter raised, and an empty one as a dash.
std::string Recordings::endedWords(const std::string& reason, bool running) {
    if (running)
        return "Recording";
    static const std::pair<const char*, const char*> words[] = {
        {"cancelled", "Switched off"}, {"duration", "Duration reached"}, {"quiet", "Went quiet"},
        {"channel ended", "Channel ended"}, {"restart", "Daemon restarted"}, {"store full", "Store full"},
        {"error", "Error"},
    };
    for (const auto& [word, text] : words) {
        if (reason == word)
            return text;
    }
    return reason.empty() ? dash : capitalised(reason);
}

std::string Recordings::radioWords(const std::optional<RecordingManifest::Device>& device) {
    if (device && !device->model.empty())
        return device->model;
    if (device && !device->driver.empty())
        return device->driver;
    return dash;
}

// One gain stands alone with its unit; several are listed by element name without a unit.
std::string Recordings::gainWords(const std::vector<RecordingManifest::Gain>& gains) {
    const auto value = [](double db) {
        if (!std::isfinite(db))
            return std::string(dash);
        return minusSigned(fixedText(db, 0));
    };
    if (gains.empty())
        return dash;
    if (gains.size() == 1)
        return value(gains[0].valueDB) + " dB";
    std::string out;
    for (const auto& g : gains)
        out += (out.empty() ? "" : wordDot) + g.element + " " + value(g.valueDB);
    return out;
}

std::string Recordings::filesWords(const RecordingManifest& manifest) {
    std::string_view format = manifest.format;
    // Leading hyphens would make the first piece empty, so they go first. A format of "-wav-16"
    // then gives "WAV".
    while (!format.empty() && format.front() == '-')
        format.remove_prefix(1);
    std::string kind = upperCased(format.substr(0, format.find('-')));
    // With no format to name, the plain noun has to agree with the number of parts.
    if (kind.empty())
        kind = manifest.parts.size() == 1 ? "file" : "files";
    return std::to_string(manifest.parts.size()) + " " + kind + wordDot + sizeWords(manifest.bytes);
}

std::string Recordings::deleteWords(int64_t parts) {
    return parts == 1 ? "Deletes its one part." : "Deletes all " + std::to_string(parts) + " parts.";
}

std::string Recordings::pageWords(const std::vector<RecordingGroup>& groups) {
    uint64_t bytes = 0;
    // The sum stops at the largest uint64_t instead of wrapping round to a small size.
    for (const auto& g : groups)
        bytes = g.bytes > UINT64_MAX - bytes ? UINT64_MAX : bytes + g.bytes;
    const std::string count = groups.size() == 1 ? "1 recording" : std::to_string(groups.size()) + " recordings";
    return count + wordDot + sizeWords(bytes);
}

std::string Recordings::deleteQuestion(const std::string& channelTitle, const RecordingGroup& group, RecordingTime now,
                                       Calendar calendar) {
    // Without a start time there is no day or hour to name, so the question identifies the
    // recording by its channel alone.
    if (!group.startedAt)
        return "Delete this recording of " + channelTitle + "?";
    return "Delete " + channelTitle + ", " + capitalised(dayWords(*group.startedAt, now, calendar)) + " " +
           clock(*group.startedAt, DatePattern::hourMinute, calendar.zone) + "?";
}

std::string Recordings::deleteRefusalWords(const std::string& jobID) {
    return jobID + " is still recording; cancel the job first, then delete it";
}

PlayerWords Recordings::playerWords(const std::string& channelTitle, const RecordingPart& part,
                                    const RecordingManifest& manifest, std::optional<uint64_t> positionFrames,
                                    uint32_t positionRate, RecordingTime now, Calendar calendar) {
    PlayerWords w;
    const auto own = manifest.startTime(part);
    // The day may come from the whole recording when the part has no start of its own, but the
    // time of day below is left out then, as it would be the wrong part's.
    const auto dayStart = own ? own : Recordings::instant(manifest.startedAtNs);
    w.title = channelTitle;
    if (dayStart)
        w.title += wordDot + capitalised(dayWords(*dayStart, now, calendar));
    const auto sorted = partsInOrder(manifest);
    const auto at = std::find_if(sorted.begin(), sorted.end(), [&](const RecordingPart* p) { return p->part == part.part; });
    // The place in sorted order, not the part number: parts numbered 3, 5 and 8 read as 1, 2 and 3
    // of 3. A part the manifest does not hold counts as the first.
    const size_t ordinal = at == sorted.end() ? 1 : static_cast<size_t>(at - sorted.begin()) + 1;
    if (own)
        w.time = clock(*own, DatePattern::time, calendar.zone) + wordDot;
    w.time += "part " + std::to_string(ordinal) + " of " + std::to_string(manifest.parts.size());
    const double length = manifest.seconds(part);
    // The position's own rate goes first, the manifest's sample rate stands in when it is 0, and
    // if both are 0 the time played stays 0.
    const uint64_t rate = positionRate != 0 ? positionRate : manifest.sampleRate;
    double played = 0;
    if (positionFrames) {
        played = rate == 0 ? 0 : static_cast<double>(*positionFrames) / static_cast<double>(rate);
        // Guards the division. 96000 frames at 48000 a second are 2 s, which in a part of 8 s make
        // a fraction of 0.25.
        if (length > 0)
            w.fraction = std::clamp(played / length, 0.0, 1.0);
    }
    // A position past the end shows the part's length, so the time played never exceeds the length
    // beside it.
    w.played = elapsedWords(std::min(length, played));
    w.length = elapsedWords(length);
    return w;
}

} // namespace corvane::app
