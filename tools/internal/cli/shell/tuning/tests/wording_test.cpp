/*
 * Pins the exact wording of the tuning output, mostly through tables of inputs and expected
 * strings. Small builders make gain elements, gain states and a one-radio snapshot, which the
 * event tests feed through eventLine together with events filled in by lambdas. The last two tests
 * cover the replacement of control characters, first on plain strings and then across whole
 * messages. A changed separator, rounding or word in the formatters shows up here as a failed
 * comparison.
 */
#include "internal/cli/shell/tuning/GainWords.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "internal/cli/shell/tuning/WordingTerminal.hpp"
#include "internal/ui/Sanitize.hpp"

#include <corvane/v1/bulk.pb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::tools::cli {
namespace {

namespace v1 = corvane::v1;

// A style that really adds ink; a default-constructed Style leaves words plain, which StateInks
// uses as its counterpart.
ui::Style colourOn() {
    ui::Style s;
    s.color = true;
    s.profile = 1;
    return s;
}

// The valid gains keep the order given, so a test can pass an unsorted table.
v1::GainElement element(const std::string& name, double lo, double hi, double step, bool autoGain,
                        std::vector<double> valid = {}) {
    v1::GainElement e;
    e.set_name(name);
    e.set_min_db(lo);
    e.set_max_db(hi);
    e.set_step_db(step);
    e.set_supports_auto(autoGain);
    for (double v : valid) {
        e.add_valid_db(v);
    }
    return e;
}

v1::GainState gain(const std::string& name, double db, bool autoGain = false) {
    v1::GainState g;
    g.set_element(name);
    g.set_db(db);
    // Protobuf adds the trailing underscore to the setter because auto is a C++ keyword.
    g.set_auto_(autoGain);
    return g;
}

TEST(Wording, StateWords) {
    struct Case {
        std::string name, word, upper;
    };
    // "IN_USE" and "OUT_OF_CAPTURE" carry no listed prefix at their start and pass through whole,
    // though the latter contains "CAPTURE". "CAPTURE_STATE_UNSPECIFIED" loses only "CAPTURE_", so
    // "state" remains in its words, unlike the device form.
    const std::vector<Case> cases = {
        {"CAPTURE_STATE_UNSPECIFIED", "state unspecified", "STATE_UNSPECIFIED"},
        {"DEVICE_STATE_UNSPECIFIED", "unspecified", "UNSPECIFIED"},
        {"IN_USE", "in use", "IN_USE"},
        {"CAPTURE_ACTIVE", "active", "ACTIVE"},
        {"OUT_OF_CAPTURE", "out of capture", "OUT_OF_CAPTURE"},
        {"CHANNEL_ACTIVE", "active", "ACTIVE"},
        {"DEMOD_MODE_NFM", "nfm", "NFM"},
        // Each prefix is tried once, in order: a later prefix cannot uncover an earlier one.
        {"DEVICE_STATE_CAPTURE_X", "capture x", "CAPTURE_X"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stateWord(c.name), c.word) << c.name;
        EXPECT_EQ(enumName(c.name), c.upper) << c.name;
    }
    EXPECT_EQ(deviceStateName(v1::IN_USE), "IN_USE");
    // 42 is no value of the schema, so its digits are expected.
    EXPECT_EQ(channelStateName(42), "42");
}

TEST(Wording, StateInks) {
    const ui::Style on = colourOn();
    const ui::Style off;
    struct Case {
        std::string word;
        std::string inked;
    };
    // The last three words have no ink of their own. "in use (other program)" shows that the match
    // is on the whole word, not on its beginning.
    const std::vector<Case> cases = {
        {"active", on.Ok("active")},
        {"running", on.Ok("running")},
        {"available", on.Ok("available")},
        {"degraded", on.Warn("degraded")},
        {"in use", on.Warn("in use")},
        {"out of capture", on.Warn("out of capture")},
        {"failed", on.Err("failed")},
        {"detached", on.Err("detached")},
        {"disconnected", on.Err("disconnected")},
        {"completed", "completed"},
        {"cancelled", "cancelled"},
        {"in use (other program)", "in use (other program)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inkState(on, c.word), c.inked) << c.word;
        // With colour off every word must come back unchanged, whichever ink it would have had.
        EXPECT_EQ(inkState(off, c.word), c.word) << c.word;
    }
    EXPECT_NE(on.Ok("active"), "active"); // the table above would prove nothing otherwise
}

TEST(Wording, OffsetsRatesAndRanges) {
    EXPECT_EQ(formatOffset(0), "0 Hz");
    EXPECT_EQ(formatOffset(12500), "+12.500 kHz");
    EXPECT_EQ(formatOffset(-5000), "-5.000 kHz");
    // Only the sign is checked. The magnitude, 2^63, is the one that cannot be reached by negating
    // an int64_t.
    EXPECT_EQ(formatOffset(std::numeric_limits<int64_t>::min()).substr(0, 1), "-");

    SampleRates rates;
    EXPECT_EQ(ratesString(rates), "-");
    rates.Add(2048000);
    rates.Add(2400000);
    // 2048000 rounds to three significant digits as 2.05, while 2400000 loses its trailing zeros
    // and reads 2.4.
    EXPECT_EQ(ratesString(rates), "2.05..2.4 MSPS (2)");
    EXPECT_EQ(ratesString(2400000), "2.4 MSPS");
    SampleRates same;
    same.Add(250000);
    same.Add(250000);
    // Two equal rates collapse to a single figure with no count.
    EXPECT_EQ(ratesString(same), "0.25 MSPS");

    FrequencyRanges ranges;
    EXPECT_EQ(rangesPhrase(ranges), "");
    auto* r = ranges.Add();
    r->set_min_hz(24000000);
    r->set_max_hz(1766000000);
    auto* one = ranges.Add();
    one->set_min_hz(146520000);
    one->set_max_hz(146520000);
    // Ranges keep their given order, and one whose ends are equal prints as a single frequency.
    EXPECT_EQ(rangesPhrase(ranges), "24.000 MHz to 1.766 GHz, 146.520 MHz");
}

TEST(Wording, GainPhrases) {
    struct Case {
        v1::GainElement element;
        std::string phrase;
    };
    // AMP has its table in descending order and still reads low to high. IF shows rounding to at
    // most one decimal: -10.04 becomes "-10" and 30.06 becomes "30.1". ONE takes its 7 dB from the
    // table despite limits of 0 and 0, and MYSTERY, with neither, is unknown even though it
    // supports auto.
    const std::vector<Case> cases = {
        {element("AMP", 0, 11, 0, false, {11, 0}), "AMP 0 or 11 dB"},
        {element("LNA", 0, 40, 8, false), "LNA 0–40 dB"},
        {element("TUNER", 0, 49.6, 0, true, {0, 0.9, 1.4, 49.6}), "TUNER 0–49.6 dB auto"},
        {element("IF", -10.04, 30.06, 1, false), "IF -10–30.1 dB"},
        {element("FIXED", 20, 20, 0, false), "FIXED 20 dB"},
        {element("ONE", 0, 0, 0, true, {7}), "ONE 7 dB auto"},
        {element("MYSTERY", 0, 0, 0, true), "MYSTERY unknown"},
    };
    GainElements all;
    for (const auto& c : cases) {
        EXPECT_EQ(gainPhrase(c.element), c.phrase);
        *all.Add() = c.element;
    }
    EXPECT_EQ(gainsString(GainElements()), "-");
    // Keeps the first two elements, AMP and LNA, so the joined text stays short.
    all.DeleteSubrange(2, all.size() - 2);
    EXPECT_EQ(gainsString(all), "AMP 0 or 11 dB, LNA 0–40 dB");
}

TEST(Wording, StageWords) {
    GainElements elements;
    *elements.Add() = element("LNA", 0, 40, 8, false);
    *elements.Add() = element("AMP", 0, 11, 0, false, {0, 11});
    struct Case {
        v1::GainState state;
        std::string level;
    };
    // Halves round away from zero, so 0.25 gives "0.3" and -0.25 gives "-0.3"; -0.04 must read "0
    // dB" without a minus sign. Auto hides the level, here 3 dB. AMP has the two-value table {0,
    // 11} and reads as on or off, and OTHER, which has no element, falls back to plain decibels.
    const std::vector<Case> cases = {
        {gain("lna", 16), "16 dB"},     {gain("LNA", 49.64), "49.6 dB"}, {gain("LNA", 0.25), "0.3 dB"},
        {gain("LNA", -10), "-10 dB"},   {gain("LNA", -0.04), "0 dB"},    {gain("LNA", -0.25), "-0.3 dB"},
        {gain("LNA", 3, true), "auto"}, {gain("AMP", 11), "on"},         {gain("amp", 0), "off"},
        {gain("OTHER", 0.5), "0.5 dB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stageLevel(c.state, gainElement(elements, c.state.element())), c.level)
            << c.state.element();
    }
    // The lookup ignores case and returns the address of the element inside the list, not of a
    // copy.
    EXPECT_EQ(gainElement(elements, "amp"), &elements[1]);
    EXPECT_EQ(gainElement(elements, "VGA"), nullptr);

    GainStates states;
    EXPECT_EQ(stageGainWords(states, elements), "no gain control");
    *states.Add() = gain("LNA", 16);
    // A single stage is printed without its name; names appear once a second stage has to be told
    // apart.
    EXPECT_EQ(stageGainWords(states, elements), "gain 16 dB");
    *states.Add() = gain("AMP", 11);
    EXPECT_EQ(stageGainWords(states, elements), "gain LNA 16 dB, AMP on");
}

TEST(Wording, Squelch) {
    v1::Channel ch;
    ch.set_squelch_db(std::nan(""));
    // The automatic source is set while the level is NaN to show that "off" wins and no "(auto)"
    // follows.
    ch.set_squelch_source(v1::SQUELCH_AUTO);
    EXPECT_EQ(channelSquelch(&ch), "off");
    ch.set_squelch_db(-38.5);
    EXPECT_EQ(channelSquelch(&ch), "-38.5 dB (auto)");
    ch.set_squelch_source(v1::SQUELCH_MANUAL);
    EXPECT_EQ(channelSquelch(&ch), "-38.5 dB");
    EXPECT_EQ(channelSquelch(nullptr), "0.0 dB");
}

// The snapshot for the event lines: one radio with an LNA and one capture on it, centred on 146
// MHz. The event cases refer to the ids dev_1 and cap_1, so changing them here breaks the lookups.
v1::GetStateResponse smallState() {
    v1::GetStateResponse st;
    auto* d = st.add_devices();
    d->set_device_id("dev_1");
    *d->add_gain_elements() = element("LNA", 0, 40, 8, false);
    auto* c = st.add_captures();
    c->set_capture_id("cap_1");
    c->set_device_id("dev_1");
    c->set_center_hz(146000000);
    c->set_sample_rate(2048000);
    return st;
}

TEST(Wording, EventLines) {
    const v1::GetStateResponse st = smallState();
    v1::ClientInfo me;
    me.set_client_id("cli_1");
    me.set_kind("cli");
    me.set_label("corv");
    struct Case {
        v1::Event event;
        bool withState;
        std::string line;
    };
    std::vector<Case> cases;
    // Each case gets sequence number 7, which shows only in lines without wording of their own.
    // The originator is set before fill runs, and the event is then copied into the table.
    auto add = [&](bool by, bool withState, const std::string& want, auto fill) {
        v1::Event e;
        e.set_seq(7);
        if (by) {
            *e.mutable_caused_by() = me;
        }
        fill(e);
        cases.push_back({e, withState, want});
    };
    add(true, false, "device dev_1 RTL IN_USE by cli:corv (cli_1)", [](v1::Event& e) {
        e.mutable_device()->set_device_id("dev_1");
        e.mutable_device()->set_model("RTL");
        e.mutable_device()->set_state(v1::IN_USE);
    });
    // The gain is named "lna" while the device calls it "LNA". As the only stage it prints without
    // a name.
    add(false, true, "capture cap_1 ACTIVE 146.000 MHz @ 2.05 MSPS gain 16 dB", [&](v1::Event& e) {
        *e.mutable_capture() = st.captures(0);
        e.mutable_capture()->set_state(v1::CAPTURE_ACTIVE);
        *e.mutable_capture()->add_gains() = gain("lna", 16);
    });
    add(false, false, "capture cap_1 DETACHED 146.000 MHz @ 2.05 MSPS", [&](v1::Event& e) {
        *e.mutable_capture() = st.captures(0);
        e.mutable_capture()->set_state(v1::CAPTURE_DETACHED);
    });
    // The frequency comes from the snapshot: the 146 MHz centre of cap_1 plus the 520 kHz offset
    // gives 146.520 MHz.
    add(true, true, "channel ch_1 ACTIVE 146.520 MHz nfm bw 12500 squelch off by cli:corv (cli_1)",
        [](v1::Event& e) {
            auto* c = e.mutable_channel();
            c->set_channel_id("ch_1");
            c->set_capture_id("cap_1");
            c->set_offset_hz(520000);
            c->set_bandwidth_hz(12500);
            c->set_mode(v1::NFM);
            c->set_squelch_db(std::nan(""));
            c->set_state(v1::CHANNEL_ACTIVE);
        });
    // The snapshot is given but does not hold cap_gone, so the line has no frequency. State, mode
    // and bandwidth are left at their defaults to pin how unset fields read.
    add(false, true, "channel ch_2 STATE_UNSPECIFIED unspecified bw 0 squelch -40.0 dB", [](v1::Event& e) {
        e.mutable_channel()->set_channel_id("ch_2");
        e.mutable_channel()->set_capture_id("cap_gone");
        e.mutable_channel()->set_squelch_db(-40);
    });
    add(false, false, "sink sink_1 on ch_1 system_audio vol 0.00", [](v1::Event& e) {
        e.mutable_sink()->set_sink_id("sink_1");
        e.mutable_sink()->set_channel_id("ch_1");
        // Calling the mutable accessor is enough to select system audio; the volume stays unset
        // and prints as 0.00.
        e.mutable_sink()->mutable_system_audio();
    });
    add(false, false, "sink sink_2 on ch_1 sink", [](v1::Event& e) {
        e.mutable_sink()->set_sink_id("sink_2");
        e.mutable_sink()->set_channel_id("ch_1");
        e.mutable_sink()->mutable_stream();
    });
    add(true, false,
        "write rejected (tag 3) GAIN_ELEMENT_UNKNOWN: no gain element named X by cli:corv (cli_1)",
        [](v1::Event& e) {
            e.mutable_write_rejected()->set_tag(3);
            e.mutable_write_rejected()->mutable_error()->set_code("GAIN_ELEMENT_UNKNOWN");
            e.mutable_write_rejected()->mutable_error()->set_message("no gain element named X");
        });
    add(false, false, "write rejected (tag 2)", [](v1::Event& e) { e.mutable_write_rejected()->set_tag(2); });
    // The event has an originator, yet the anchor line is expected without one.
    add(true, false, "anchor cap_1 rate 2048000 drift -1.25 ppm", [](v1::Event& e) {
        e.mutable_anchor()->set_capture_id("cap_1");
        e.mutable_anchor()->set_sample_rate(2048000);
        e.mutable_anchor()->set_drift_ppm(-1.25);
    });
    // A job body has no line of its own, so it falls back to the sequence number but still names
    // the client.
    add(true, false, "event seq 7 by cli:corv (cli_1)", [](v1::Event& e) { e.mutable_job(); });
    add(false, false, "event seq 7", [](v1::Event&) {});
    for (const auto& c : cases) {
        EXPECT_EQ(eventLine(c.event, c.withState ? &st : nullptr), c.line);
    }
}

TEST(Sanitize, ControlsBecomeReplacementCharacters) {
    // U+FFFD, the replacement character, in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    // One replacement stands for one code point or one invalid byte: the two bytes of U+009B give
    // a single mark, as does a lone 0x9B. Tab stays, while newline, carriage return, DEL and NUL
    // are replaced. Some literals are split because a hex escape takes every hex digit that
    // follows, so "\x9B31m" would not end after 9B. The NUL case passes its length, since a plain
    // C string would stop at the NUL.
    const std::vector<Case> cases = {
        {"RTL2838UHIDIR", "RTL2838UHIDIR"},
        {"tab\tkept", "tab\tkept"},
        {"title\x1b]0;pwned\x07!", "title" + r + "]0;pwned" + r + "!"},
        {"nl\nand\rcr\x7f", "nl" + r + "and" + r + "cr" + r},
        {"c1 \xC2\x9B"
         "31m",
         "c1 " + r + "31m"},                     // U+009B (CSI) as one code point
        {"bad \x9B byte", "bad " + r + " byte"}, // not UTF-8 at all
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x80\x93 \xF0\x9F\x93\xBB",
         "Grüße – 📻"},
        {std::string("nul\0x", 5), "nul" + r + "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::sanitize(c.in), c.out) << c.in;
        // needsSanitize must be true exactly when sanitize would change the text; makeTerminalSafe
        // writes a field back only on its word.
        EXPECT_EQ(ui::needsSanitize(c.in), c.in != c.out) << c.in;
    }
}

TEST(Sanitize, EveryTextFieldOfAMessage) {
    v1::DeviceDescriptor d;
    d.set_model("evil\x1b[2J");
    d.set_serial("ok");
    (*d.mutable_features())["note"].set_text("\x1b]52;c;AAAA\x07");
    makeTerminalSafe(d);
    EXPECT_EQ(d.model(), "evil\xEF\xBF\xBD[2J");
    EXPECT_EQ(d.serial(), "ok");
    // The text sits in a message that is itself a map value, so this proves the descent through
    // both levels.
    EXPECT_EQ(d.features().at("note").text(), "\xEF\xBF\xBD]52;c;AAAA\xEF\xBF\xBD");

    v1::Frame f;
    f.set_stream_id("s\x1b");
    // The explicit length keeps the embedded NUL in the payload. All three bytes must survive,
    // while the string field beside them is changed.
    f.set_payload(std::string("\x1b\x00\x9b", 3)); // bytes are data, not text
    makeTerminalSafe(f);
    EXPECT_EQ(f.stream_id(), "s\xEF\xBF\xBD");
    EXPECT_EQ(f.payload(), std::string("\x1b\x00\x9b", 3));
}

} // namespace
} // namespace corvane::tools::cli
