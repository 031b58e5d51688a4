#pragma once

#include "CorvaneClient/Readings/ChannelReading.hpp"
#include "CorvaneClient/Readings/MeterGeometry.hpp"

#include <corvane/v1/common.pb.h>
#include <corvane/v1/control.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>

namespace corvane::app {

// The colours a reading line uses, by role; the view maps them onto the theme.
enum class ReadingInk { secondary, tertiary, muted, faint, caution, good };

// One reading line of the inspector: the label, a gauge, a word and a number, and its tooltip.
struct ReadingLine {
    std::string label;
    std::string number;
    std::string word;
    ReadingInk wordInk = ReadingInk::faint;
    // Held from the last transmission, or absent: the gauge, word and number are dimmed.
    bool held = false;
    std::string help;
    MeterSpec meter;
    ReadingInk needleInk = ReadingInk::secondary;
};

// The on-air line: "Now" with the running time, or "Idle" with when something was last heard.
struct OnAirLine {
    std::string word;
    ReadingInk wordInk = ReadingInk::tertiary;
    // After " · ", in the muted ink; empty for none.
    std::string suffix;
    // The running time at the right, only while on air.
    std::optional<std::string> time;
    std::string help;
    bool operator==(const OnAirLine&) const = default;
};

// The newest finished transmission as the on-air line tells of it.
struct LastHeard {
    double seconds = std::numeric_limits<double>::quiet_NaN();
    // How long ago it ended, when that can be counted on the held capture.
    std::optional<double> agoSeconds;
    // When it ended by the wall clock, when the held capture's anchor says.
    std::optional<std::chrono::system_clock::time_point> endedAt;
};

// Everything the readings section reads from the session and the telemetry feed.
struct ReadingsState {
    std::optional<corvane::v1::Channel> channel;
    std::optional<ChannelReading> reading;
    double squelchOverNoiseDB = std::numeric_limits<double>::quiet_NaN();
    std::optional<double> floorDB;
    std::optional<corvane::v1::Meter> meter;
    bool onAir = false;
    std::optional<double> timeOnAirSeconds;
    std::optional<LastHeard> last;
};

// The section's lines: the tuning and deviation lines only for a channel with a nominal deviation.
struct ReadingsLines {
    ReadingLine signal;
    std::optional<ReadingLine> tuning;
    std::optional<ReadingLine> deviation;
    OnAirLine onAir;
};

// The texts, colours and gauge settings of the inspector's readings. Locale-free.
struct ReadingTexts {
    static constexpr double dimmedOpacity = 0.45;
    static constexpr double readableDB = 12;
    static constexpr double signalTopDB = 40;

    // The deviation an FM channel is made for: a fifth of an NFM channel's width, 75 kHz for WFM;
    // none for other modes, an NFM channel of width 0, or no channel.
    static std::optional<double> nominalHz(const std::optional<corvane::v1::Channel>& channel);

    static ReadingLine signal(const std::optional<ChannelReading>& reading, double squelchOverNoiseDB,
                              const std::optional<corvane::v1::Meter>& meter, std::optional<double> floorDB);
    static std::string signalHelp(double overNoiseDB, double squelchDB,
                                  const std::optional<corvane::v1::Meter>& meter,
                                  std::optional<double> floorDB);
    static ReadingLine tuning(const std::optional<ChannelReading>& reading,
                              const corvane::v1::Channel& channel);
    static ReadingLine deviation(const std::optional<ChannelReading>& reading,
                                 const corvane::v1::Channel& channel, double nominalHz);
    // "42 s ago", else "at 14:05", else "earlier".
    static std::string lastHeard(std::optional<double> agoSeconds,
                                 std::optional<std::chrono::system_clock::time_point> endedAt);
    static OnAirLine onAir(bool open, std::optional<double> timeOnAirSeconds,
                           const std::optional<LastHeard>& last);

    static ReadingsLines lines(const ReadingsState& state);
};

} // namespace corvane::app
