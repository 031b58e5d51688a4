/*
 * Composes the inspector's reading lines, with their numbers, words, inks, gauges and tooltips,
 * from one ReadingsState. lines is the entry that calls signal, tuning, deviation and onAir; they
 * work from their arguments alone and keep nothing between calls. An absent figure is passed on as
 * NaN, which the gauges leave undrawn and the texts test for with isfinite.
 */
#include "CorvaneClient/Readings/ReadingTexts.hpp"

#include "CorvaneClient/Readings/Measure.hpp"
#include "CorvaneClient/Readings/WallClock.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/Frequency.hpp"

#include <cmath>

namespace corvane::app {

namespace {

// Stands for a missing figure in the gauges as well: MeterGeometry::layout leaves out a level or
// needle that is not finite.
constexpr double noReading = std::numeric_limits<double>::quiet_NaN();
constexpr const char* nothingHeard =
    "Measured while the squelch is open. Nothing has been heard on this channel yet.";

std::string db(double value) {
    return Measure::fixed(value, 0) + " dB";
}

// A dBFS figure, or the dash alone.
std::string dbfs(double value) {
    return std::isfinite(value) ? Measure::fixed(value, 0) + " dBFS" : std::string(Reading::absent);
}

std::string tuningWord(TuningWord w) {
    return w == TuningWord::centred ? "Centred" : "Off tune";
}

std::string deviationWord(DeviationWord w) {
    switch (w) {
    case DeviationWord::quiet:
        return "Quiet";
    case DeviationWord::normal:
        return "Normal";
    case DeviationWord::overdeviating:
        // Leaves the switch so that the return below serves both this case and a value outside the
        // enum.
        break;
    }
    return "Over";
}

} // namespace

std::optional<double> ReadingTexts::nominalHz(const std::optional<corvane::v1::Channel>& channel) {
    if (!channel) {
        return std::nullopt;
    }
    return DeviationWords::nominalHz(channel->mode(), channel->bandwidth_hz());
}

ReadingLine ReadingTexts::signal(const std::optional<ChannelReading>& reading, double squelchOverNoiseDB,
                                 const std::optional<corvane::v1::Meter>& meter,
                                 std::optional<double> floorDB) {
    const double level = reading ? reading->overNoiseDB : noReading;
    ReadingLine line;
    line.label = "Signal";
    line.number = std::isfinite(level) ? db(level) : std::string(Reading::absent);
    // In order: lower, upper, fill, level, ticks, needle. The scale runs from 0 to 40 dB, so a
    // level of 10 fills a quarter of the track and one above 40 fills it all. A squelch that is
    // not finite leaves no tick.
    line.meter = {0, signalTopDB, MeterFill::ramp(), level, {squelchOverNoiseDB}, noReading};
    line.needleInk = ReadingInk::secondary;
    // The word is tested apart from the number, so the line can show a level with no word.
    if (reading && reading->signalWord) {
        line.word = SignalWords::word(*reading->signalWord);
        line.wordInk = ReadingInk::secondary;
    } else {
        line.word = Reading::absent;
        line.wordInk = ReadingInk::faint;
    }
    // This line is never marked held, whereas tuning and deviation are whenever the reading is not
    // live.
    line.held = false;
    line.help = signalHelp(level, squelchOverNoiseDB, meter, floorDB);
    return line;
}

std::string ReadingTexts::signalHelp(double o, double q, const std::optional<corvane::v1::Meter>& meter,
                                     std::optional<double> floorDB) {
    if (!std::isfinite(o)) {
        return "No signal measured yet: the floor is read from the first spectrum row, and the level from "
               "the "
               "channel's meter.";
    }
    std::string help =
        db(o) + " above the noise floor. Voice is fully readable above about " + db(readableDB) + ".";
    // A squelch level that is not finite is read as switched off, which matches the tick missing
    // from the gauge.
    if (!std::isfinite(q)) {
        help += " The squelch is off.";
    } else {
        // Heard or muted comes from the meter's own squelch flag, not from comparing o with q;
        // with no meter it reads as muted.
        const bool heard = meter && meter->squelch_open();
        help += " The tick is the squelch, " + db(q) + " over the floor; the channel is " +
                (heard ? "above it and heard" : "below it and muted") + ".";
    }
    if (meter && floorDB) {
        help += " " + dbfs(meter->power_dbfs()) + " against a floor of " + dbfs(*floorDB) + ".";
    }
    return help;
}

ReadingLine ReadingTexts::tuning(const std::optional<ChannelReading>& reading,
                                 const corvane::v1::Channel& channel) {
    const std::optional<TuningWord> word = reading ? reading->tuningWord : std::nullopt;
    const double f = reading ? reading->freqErrorHz : noReading;
    const bool live = reading && reading->isLive;
    const bool offTune = word && TuningWords::isOffTune(*word);
    // Divides the error to give the needle's place: 1250 Hz above the centre of a 12500 Hz channel
    // gives -0.1, which lands at 40% of the track from -0.5 to 0.5. At width 0 the quotient is
    // infinite or NaN, and the needle is left out.
    const double width = channel.bandwidth_hz();

    ReadingLine line;
    line.label = "Tuning";
    line.number = Measure::hz(f, true);
    // A signal above the centre puts the needle left of it, as the waterfall shows the tuning.
    line.meter = {-0.5, 0.5, MeterFill::none(), noReading, {0}, -f / width};
    line.needleInk = offTune ? ReadingInk::caution : ReadingInk::secondary;
    if (word) {
        line.word = tuningWord(*word);
        line.wordInk = offTune ? ReadingInk::caution : ReadingInk::secondary;
    } else {
        line.word = Reading::absent;
        line.wordInk = ReadingInk::faint;
    }
    // With no reading, live is false, so an absent line is marked held too.
    line.held = !live;
    // The sentence needs both: the word decides between past and within, and f gives the distance
    // and the side. An error of exactly 0 reads as above.
    if (word && std::isfinite(f)) {
        line.help = std::string(live ? "The transmitter sits" : "The last transmission sat") + " " +
                    Measure::hz(std::fabs(f), false) + " " + (f < 0 ? "below" : "above") +
                    " the channel's centre, " + (offTune ? "past" : "within") + " a tenth of its " +
                    Frequency::width(channel.bandwidth_hz()) +
                    " width. The needle is where the tuning sits against the signal, as on the waterfall.";
    } else {
        line.help = nothingHeard;
    }
    return line;
}

ReadingLine ReadingTexts::deviation(const std::optional<ChannelReading>& reading,
                                    const corvane::v1::Channel& channel, double n) {
    const std::optional<DeviationWord> word = reading ? reading->deviationWord : std::nullopt;
    const double d = reading ? reading->deviationHz : noReading;
    const bool live = reading && reading->isLive;
    const double over = DeviationWords::overFraction * n;

    ReadingLine line;
    line.label = "Deviation";
    line.number = Measure::hz(d, false);
    // The scale ends at half as much again as the nominal: for n of 2500 Hz that is 3750, with the
    // tick at two thirds. The fill turns to caution past over, and a peak beyond the scale fills
    // the whole track.
    line.meter = {0, 1.5 * n, MeterFill::neutral(over), d, {n}, noReading};
    line.needleInk = ReadingInk::secondary;
    if (word) {
        line.word = deviationWord(*word);
        line.wordInk = *word == DeviationWord::overdeviating ? ReadingInk::caution : ReadingInk::secondary;
    } else {
        line.word = Reading::absent;
        line.wordInk = ReadingInk::faint;
    }
    line.held = !live;
    if (std::isfinite(d)) {
        line.help = std::string(live ? "Deviating" : "The last transmission deviated") + " " +
                    Measure::hz(d, false) + " at its peak, against a nominal " + Measure::hz(n, false) +
                    " for " + DemodMode::word(channel.mode()) + " at " +
                    Frequency::width(channel.bandwidth_hz()) + " (the tick). Past " +
                    Measure::hz(over, false) + " is overdeviating.";
    } else {
        line.help = nothingHeard;
    }
    return line;
}

std::string ReadingTexts::lastHeard(std::optional<double> agoSeconds,
                                    std::optional<std::chrono::system_clock::time_point> endedAt) {
    if (agoSeconds) {
        return Reading::ago(*agoSeconds);
    }
    if (endedAt) {
        return "at " + WallClock::hm(*endedAt);
    }
    return "earlier";
}

OnAirLine ReadingTexts::onAir(bool open, std::optional<double> t, const std::optional<LastHeard>& last) {
    OnAirLine line;
    if (open) {
        line.word = "Now";
        line.wordInk = ReadingInk::good;
        // An unknown time still sets the field, with the text Reading::seconds gives for NaN,
        // while the tooltip calls it unknown in words.
        line.time = Reading::seconds(t.value_or(noReading));
        line.help =
            "The squelch is open: on the air for " + (t ? Reading::seconds(*t) : "an unknown time") + ".";
        return line;
    }
    line.word = "Idle";
    line.wordInk = ReadingInk::tertiary;
    if (!last) {
        line.suffix = "nothing heard yet";
        line.help = "Idle. Nothing has opened the squelch on this channel yet.";
        return line;
    }
    line.suffix = "last heard " + lastHeard(last->agoSeconds, last->endedAt);
    line.help = "Idle. The last transmission ran " + Reading::seconds(last->seconds);
    if (last->endedAt) {
        line.help += " and ended at " + WallClock::hms(*last->endedAt);
    }
    line.help += ".";
    return line;
}

ReadingsLines ReadingTexts::lines(const ReadingsState& state) {
    ReadingsLines lines;
    lines.signal = signal(state.reading, state.squelchOverNoiseDB, state.meter, state.floorDB);
    // nominalHz gives none without a channel, so a value here also means that state.channel can be
    // dereferenced. Otherwise both lines stay unset.
    if (const auto n = nominalHz(state.channel)) {
        lines.tuning = tuning(state.reading, *state.channel);
        lines.deviation = deviation(state.reading, *state.channel, *n);
    }
    lines.onAir = onAir(state.onAir, state.timeOnAirSeconds, state.last);
    return lines;
}

} // namespace corvane::app
