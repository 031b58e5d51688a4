/*
 * Pins down how raw meter records become the steady numbers and words shown for a channel. The
 * first tests take the parts alone: the smoothing, then the signal, tuning and deviation words
 * with their limits. FoldsMeterRecords then runs one ChannelReading through a sequence of records,
 * where each step starts from the state the previous one left, so its blocks can't be reordered.
 * The last tests cover the text helpers and the squelch caption, including what they print when
 * there is no usable value.
 */
#include "CorvaneClient/Readings/ChannelReading.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;

using corvane::app::testing::kLocaleSet;

TEST(ChannelReadingTest, BallisticsAttackAtOnceAndRelease) {
    // The argument is the release time constant in seconds; fold takes a level and the time it was
    // measured.
    Ballistics b(0.3);
    EXPECT_EQ(b.fold(-10, 0), -10);
    EXPECT_EQ(b.fold(-5, 0.1), -5); // rises at once
    // A fall of 10 dB over one time constant covers 1 - 1/e of it.
    EXPECT_NEAR(b.fold(-15, 0.4), -15 + 10 * std::exp(-1.0), 1e-12);
    // A copy, so that the two non-finite inputs can be shown to leave the whole state alone, not
    // just the returned value.
    const Ballistics before = b;
    EXPECT_NEAR(b.fold(NAN, 0.5), before.value, 0);
    EXPECT_NEAR(b.fold(INFINITY, 0.5), before.value, 0);
    EXPECT_EQ(b, before);              // neither the value nor the time moved
    // The gap counts from the last accepted record at 0.4 s, so it is 2.01 s. Had the ignored
    // records at 0.5 s moved the time, it would be 1.91 s and the fall would be smoothed.
    EXPECT_EQ(b.fold(-40, 2.41), -40); // more than 2 s since the last: taken at once
    EXPECT_EQ(b.fold(-50, 2.0), -50);  // time went backwards: taken at once
    Ballistics none(0);
    none.fold(0, 0);
    EXPECT_EQ(none.fold(-10, 0.1), -10); // no release time
    // A reset forgets value and time but keeps the release constant, hence the comparison with a
    // new Ballistics(0.3).
    b.reset();
    EXPECT_EQ(b, Ballistics(0.3));
}

TEST(ChannelReadingTest, SignalWords) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        double db;
        const char* word;
    };
    // The lower limit belongs to the stronger word: 3, 8, 14 and 22 dB each start a new one.
    // Infinities still get a word, unlike NaN.
    for (const Case& c : std::vector<Case>{{2.99, "Not audible"},
                                           {3, "Very weak"},
                                           {7.99, "Very weak"},
                                           {8, "Weak"},
                                           {13.99, "Weak"},
                                           {14, "Fair"},
                                           {21.99, "Fair"},
                                           {22, "Strong"},
                                           {INFINITY, "Strong"},
                                           {-INFINITY, "Not audible"}}) {
        const auto w = SignalWords::of(c.db);
        ASSERT_TRUE(w) << c.db;
        EXPECT_EQ(SignalWords::word(*w), c.word) << c.db;
        // named is the inverse of word and matches case exactly, as "fair" fails below.
        EXPECT_EQ(SignalWords::named(c.word), w);
    }
    EXPECT_FALSE(SignalWords::of(std::nullopt));
    EXPECT_FALSE(SignalWords::of(NAN));
    EXPECT_FALSE(SignalWords::named("fair"));

    // From fair (14 to 22) it holds from 12.5 to just under 23.5.
    struct Held {
        double db;
        SignalWord word;
    };
    // The hold reaches 1.5 dB past both limits. Once it is left, the word comes from the plain
    // limits, so 12.49 is weak and 23.5, the first value outside, is strong.
    for (const Held& c : std::vector<Held>{{12.5, SignalWord::fair},
                                           {23.49, SignalWord::fair},
                                           {12.49, SignalWord::weak},
                                           {23.5, SignalWord::strong},
                                           {18, SignalWord::fair}}) {
        EXPECT_EQ(SignalWords::of(c.db, SignalWord::fair), c.word) << c.db;
    }
    // Very weak starts at 3 dB, so its hold reaches down to 1.5; without the previous word, 1.6
    // would be not audible.
    EXPECT_EQ(SignalWords::of(1.6, SignalWord::veryWeak), SignalWord::veryWeak);
    // A previous word doesn't stand in for a missing measurement.
    EXPECT_EQ(SignalWords::of(NAN, SignalWord::fair), std::nullopt);
}

// The limits scale with the bandwidth: 10 % to go off tune, 12 % to leave a held centred, 8 % to
// return to it. An error of exactly 0 counts as no measurement, not as perfect tuning, and yields
// no word.
TEST(ChannelReadingTest, TuningWords) {
    ASSERT_TRUE(kLocaleSet);
    const auto centred = TuningWord::centred;
    const auto high = TuningWord::offTuneHigh;
    const auto low = TuningWord::offTuneLow;
    struct Case {
        double error;
        std::optional<TuningWord> previous;
        std::optional<TuningWord> word;
    };
    // A 12.5 kHz channel: off tune beyond 1250 Hz, held between 1000 and 1500 Hz.
    const std::vector<Case> cases = {
        {0, std::nullopt, std::nullopt},
        {NAN, centred, std::nullopt},
        {1250, std::nullopt, centred},
        {1251, std::nullopt, high},
        {-1251, std::nullopt, low},
        {1500, centred, centred},
        {1501, centred, high},
        {-1501, centred, low},
        {1001, high, high},
        {1000, high, centred},
        {-1001, low, low},
        // An error that jumps across the centre inside the hold band is off tune on its new side.
        {-1100, high, low},
        {1100, low, high},
        {-1300, high, low},
        {900, low, centred},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TuningWords::of(c.error, 12500, c.previous), c.word) << c.error;
    }
    // With no bandwidth there is nothing to scale the limits by, so there is no word.
    EXPECT_FALSE(TuningWords::of(100, 0));
    EXPECT_EQ(TuningWords::word(high), "Off tune \u00b7 high");
    EXPECT_EQ(TuningWords::word(low), "Off tune \u00b7 low");
    EXPECT_EQ(TuningWords::word(centred), "Centred");
    EXPECT_TRUE(TuningWords::isOffTune(low));
    EXPECT_FALSE(TuningWords::isOffTune(centred));
}

// The limits are 0.4 and 1.3 times the mode's nominal deviation. NFM at 12.5 kHz has 2500 Hz
// nominal, so 1000 to 3250 Hz is normal; WFM has 75 kHz, so 30 to 97.5 kHz is. A deviation of 0
// counts as not measured, and the modes other than these two get no word.
TEST(ChannelReadingTest, DeviationWords) {
    struct Case {
        double deviation;
        v1::DemodMode mode;
        uint32_t bandwidth;
        std::optional<DeviationWord> word;
    };
    const std::vector<Case> cases = {
        {999, v1::NFM, 12500, DeviationWord::quiet},
        {1000, v1::NFM, 12500, DeviationWord::normal},
        {3250, v1::NFM, 12500, DeviationWord::normal},
        {3251, v1::NFM, 12500, DeviationWord::overdeviating},
        {29999, v1::WFM, 200000, DeviationWord::quiet},
        {97501, v1::WFM, 0, std::nullopt}, // no bandwidth, whatever the mode
        {97501, v1::WFM, 200000, DeviationWord::overdeviating},
        {0, v1::NFM, 12500, std::nullopt},
        {NAN, v1::NFM, 12500, std::nullopt},
        {2000, v1::NFM, 0, std::nullopt},
        {2000, v1::AM, 10000, std::nullopt},
        {2000, v1::USB, 3000, std::nullopt},
        {2000, v1::LSB, 3000, std::nullopt},
        {2000, v1::CW, 500, std::nullopt},
        {2000, v1::RAW_IQ, 10000, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviationWords::of(c.deviation, c.mode, c.bandwidth), c.word) << c.deviation;
    }
    EXPECT_EQ(DeviationWords::nominalHz(v1::NFM, 12500), 2500);
    // The WFM nominal doesn't depend on the bandwidth, yet DeviationWords::of still gives no word
    // at bandwidth 0, as the table shows.
    EXPECT_EQ(DeviationWords::nominalHz(v1::WFM, 0), 75000);
    EXPECT_FALSE(DeviationWords::nominalHz(v1::NFM, 0));
    // A value outside the known modes has to be handled too, not only the named ones.
    EXPECT_FALSE(DeviationWords::nominalHz(static_cast<v1::DemodMode>(99), 12500));
    EXPECT_EQ(DeviationWords::word(DeviationWord::overdeviating), "Overdeviating");
}

// The defaults of 0 for error and deviation mean "not measured" to the reading. The SNR of 99
// would show up as a strong signal if the reading used it in place of power minus floor.
v1::Meter meter(double power, bool open, double error = 0, double deviation = 0) {
    v1::Meter m;
    m.set_channel_id("ch_a");
    m.set_power_dbfs(power);
    m.set_squelch_open(open);
    m.set_freq_error_hz(error);
    m.set_deviation_hz(deviation);
    m.set_snr_db(99); // never read
    return m;
}

TEST(ChannelReadingTest, FoldsMeterRecords) {
    ChannelReading r;
    // The signal is power over the floor: -70 - -90 = 20 dB, which is fair. The first record is
    // taken as it is, with nothing to smooth from.
    r.fold(meter(-70, true, 300, 2000), 0, "ch_a", -90, v1::NFM, 12500);
    EXPECT_EQ(r.channelID, "ch_a");
    EXPECT_EQ(r.overNoiseDB, 20);
    EXPECT_EQ(r.signalWord, SignalWord::fair);
    EXPECT_EQ(r.freqErrorHz, 300);
    EXPECT_EQ(r.tuningWord, TuningWord::centred);
    EXPECT_EQ(r.deviationHz, 2000);
    EXPECT_EQ(r.deviationWord, DeviationWord::normal);
    EXPECT_TRUE(r.isLive);

    // A drop falls gently and keeps its word within the hysteresis.
    r.fold(meter(-80, true, 1400, 1000), 0.3, "ch_a", -90, v1::NFM, 12500);
    // 0.3 s is one time constant, so the fall from 20 towards 10 has reached 13.68 dB. That alone
    // would be weak, but fair holds down to 12.5.
    EXPECT_NEAR(r.overNoiseDB, 10 + 10 * std::exp(-1.0), 1e-12);
    EXPECT_EQ(r.signalWord, SignalWord::fair);
    EXPECT_EQ(r.tuningWord, TuningWord::centred); // 1400 Hz is held as centred
    // The deviation releases more slowly, with a constant of 0.4 s: 0.3 / 0.4 = 0.75, which leaves
    // about 1472 Hz.
    EXPECT_NEAR(r.deviationHz, 1000 + 1000 * std::exp(-0.75), 1e-9);

    // No frequency error: error and word stay; a missing floor leaves the signal alone.
    const double over = r.overNoiseDB;
    r.fold(meter(-60, true, 0, 1000), 0.4, "ch_a", std::nullopt, v1::NFM, 12500);
    EXPECT_EQ(r.overNoiseDB, over);
    EXPECT_EQ(r.freqErrorHz, 1400);

    // A closed squelch keeps error, deviation and words.
    const ChannelReading open = r;
    // The error of 3000 Hz and deviation of 4000 Hz would change both words if the record were
    // read with the squelch closed.
    r.fold(meter(-95, false, 3000, 4000), 0.5, "ch_a", -90, v1::NFM, 12500);
    EXPECT_FALSE(r.isLive);
    EXPECT_EQ(r.freqErrorHz, open.freqErrorHz);
    EXPECT_EQ(r.tuningWord, open.tuningWord);
    EXPECT_EQ(r.deviationHz, open.deviationHz);
    EXPECT_EQ(r.deviationWord, open.deviationWord);

    // Reopening restarts the deviation smoothing and drops the tuning hysteresis for one record.
    r.fold(meter(-70, true, 1400, 500), 0.6, "ch_a", -90, v1::NFM, 12500);
    // Smoothing would still be above 500 here. The same 1400 Hz that was held as centred before
    // now has no previous word to hold it, so it passes the 1250 Hz limit and is off tune.
    EXPECT_EQ(r.deviationHz, 500);
    EXPECT_EQ(r.deviationWord, DeviationWord::quiet);
    EXPECT_EQ(r.tuningWord, TuningWord::offTuneHigh);

    // AM keeps no deviation.
    r.fold(meter(-70, true, 100, 5000), 0.7, "ch_a", -90, v1::AM, 12500);
    EXPECT_EQ(r.deviationHz, 500);

    // Another channel starts over.
    r.fold(meter(-90, false), 0.8, "ch_b", std::nullopt, v1::NFM, 12500);
    // The channel argument decides this, not the record, whose own id is still "ch_a". With the
    // squelch closed and no floor there is nothing to fold, so only the id may differ from a new
    // reading.
    ChannelReading fresh;
    fresh.channelID = "ch_b";
    EXPECT_EQ(r, fresh);

    EXPECT_EQ(ChannelReading::squelchOverNoiseDB(-70, -90), 20);
    EXPECT_TRUE(std::isnan(ChannelReading::squelchOverNoiseDB(NAN, -90)));
    EXPECT_TRUE(std::isnan(ChannelReading::squelchOverNoiseDB(-70, std::nullopt)));
    // An infinite floor counts as none; subtracting it would give an infinite distance instead of
    // NaN.
    EXPECT_TRUE(std::isnan(ChannelReading::squelchOverNoiseDB(-70, -INFINITY)));
}

// ago cuts off, so 59.9 stays 59 s, while seconds and relative round. seconds has to round before
// it picks its form: 59.96 becomes 60.0 and therefore "1:00.0", not "60.0 s". Negative zero must
// print without a sign.
TEST(ChannelReadingTest, TextHelpers) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        std::string (*f)(double);
        double x;
        const char* text;
    };
    // Stands for a value that can't be shown: negative or not a number, and for seconds also
    // infinite.
    const char* dash = "\u2014";
    const std::vector<Case> cases = {
        {Reading::ago, 59.9, "59 s ago"},
        {Reading::ago, 60, "1 min ago"},
        {Reading::ago, 3599, "59 min ago"},
        {Reading::ago, 90000, "25 h ago"},
        {Reading::ago, -1, dash},
        {Reading::ago, NAN, dash},
        {Reading::seconds, 9.96, "10.0 s"},
        {Reading::seconds, 59.96, "1:00.0"},
        {Reading::seconds, 75.3, "1:15.3"},
        {Reading::seconds, 0.25, "0.3 s"},
        {Reading::seconds, -0.0, "0.0 s"},
        {Reading::seconds, -1, dash},
        {Reading::seconds, NAN, dash},
        {Reading::seconds, INFINITY, dash},
        {Reading::relative, 0, "\u22120:00"},
        {Reading::relative, 65.4, "\u22121:05"},
        {Reading::relative, 3725, "\u22121:02:05"},
        {Reading::relative, 59.5, "\u22121:00"},
        {Reading::relative, -3, dash},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.f(c.x), c.text) << c.x;
    }
}

// The number is power minus squelch, rounded: -82.4 against -70 is 12 dB below. Whether it says
// open or muted comes from the flag, so an open channel under its squelch shows -2 dB. A squelch
// of NaN reads as open even when the flag is false.
TEST(ChannelReadingTest, SquelchCaption) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        double squelch;
        double power;
        bool open;
        bool isShort;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{
             {-70, -82.4, false, false, "muted \u00b7 12 dB below the marker"},
             {-70, -82.4, false, true, "muted \u00b7 12 dB"},
             {-70, -61.6, true, false, "open \u00b7 8 dB above the marker"},
             {-70, -72, true, true, "open \u00b7 -2 dB"}, // C's format: an ASCII hyphen
             {NAN, -70, false, false, "open \u00b7 squelch off"},
             {NAN, -70, true, true, "open \u00b7 off"},
             {-70, NAN, true, false, "no signal measured yet"},
             {-70, -INFINITY, true, true, "no signal yet"},
         }) {
        EXPECT_EQ(SquelchCaption::words(c.squelch, c.power, c.open, c.isShort), c.text);
    }
}

} // namespace
} // namespace corvane::app
