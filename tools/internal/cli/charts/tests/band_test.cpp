/*
 * Tests how a band view reads its flags and how it finds or makes the capture it draws. The flag
 * tests call the parser directly and check exact messages and exit codes. The opening tests run
 * against a fake daemon whose state each case fills in, then look at the resulting session, the
 * notes on standard error and the requests the fake recorded. Small builders at the top supply
 * matching radios, captures and options, so a case states only what sets it apart.
 */
#include "VerbHarness.hpp"
#include "internal/cli/charts/BandViews.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/Parser.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"
#include "pkg/units/Frequency.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace cli = corvane::tools::cli;
namespace ct = corvane::tools;
namespace tt = corvane::tools::testing;
namespace v1 = corvane::v1;

namespace {

// The expected messages quote these texts word for word, so changing one here means changing the
// cases that contain it.
const cli::BandUsage kUsage{"spectrum", "corv spectrum 101.1, corv spectrum noaa", "101.1 (MHz) or 1010k",
                            "--span 2.4M or --span 200k"};

// The tuning range appears in the expected out-of-range messages as 24.000 MHz to 1.766 GHz. An
// empty rate list stands for a radio that reports no rates.
v1::DeviceDescriptor radioWithRates(std::vector<uint64_t> rates, const std::string& model = "RTL2838") {
    v1::DeviceDescriptor d;
    d.set_device_id("dev_1");
    d.set_driver("rtlsdr");
    d.set_model(model);
    d.set_state(v1::AVAILABLE);
    auto* r = d.add_tuning_ranges();
    r->set_min_hz(24'000'000);
    r->set_max_hz(1'766'000'000);
    for (uint64_t rate : rates) {
        d.add_sample_rates(rate);
    }
    return d;
}

// The gap between 250 kHz and 1.024 MHz and the top of 3.2 MHz decide several expected results
// below.
const std::vector<uint64_t> kRtlRates{250'000, 1'024'000, 1'800'000, 2'048'000, 2'400'000, 3'200'000};

// Uses the same device id as radioWithRates, so the capture belongs to that radio when both are
// put in one state.
v1::Capture captureAt(uint64_t center, uint64_t rate) {
    v1::Capture c;
    c.set_capture_id("cap_1");
    c.set_device_id("dev_1");
    c.set_center_hz(center);
    c.set_sample_rate(rate);
    c.set_state(v1::CAPTURE_ACTIVE);
    return c;
}

// Maps an error to a process exit code: 0 for none, the carried code for an ExitError, and 1 for a
// plain error. This is how the tests tell a usage error from other failures.
int exitCode(const ct::MaybeError& e) {
    if (!e) {
        return 0;
    }
    const ct::ExitError* x = e->find<ct::ExitError>();
    return x != nullptr ? x->code : 1;
}

// A frequency of 0 means none was given, and the typed text is then empty too. Band names are
// dereferenced without a check, so a case may only use names the band plan knows.
cli::BandOptions bandOptions(uint64_t freq, uint64_t span, const std::string& band = "") {
    cli::BandOptions o;
    o.freq = freq;
    o.span = span;
    o.freqInput = freq != 0 ? std::to_string(freq) : "";
    o.verb = "spectrum";
    if (!band.empty()) {
        o.band = *ct::bandplan::ResolveBand(band);
    }
    return o;
}

// A verb session on the fake with captured streams.
struct BandHarness : tt::VerbHarness {
    using VerbHarness::VerbHarness;
    // The session is started first because openBand works on it. The options are taken by
    // reference, since openBand writes the resulting span back into them.
    ct::MaybeError open(cli::BandOptions& o) {
        begin();
        return cli::openBand(*vs, ctx, app, o);
    }
};

// The flags a view binds, parsed from a command line as the view would.
struct ViewLine {
    // The flags hold pointers into this object, so a ViewLine has to stay where it was built and
    // must not be copied or moved.
    cli::Command root;
    cli::Command* view = nullptr;
    cli::BandFlags flags;
    std::string span;

    ViewLine() {
        auto c = std::make_unique<cli::Command>();
        c->Use = "spectrum [frequency]";
        c->Args = cli::MaximumNArgs(1);
        // Does nothing, because these tests only parse the line and never run the command.
        c->Run = [](const ct::Context&, cli::Command&, const std::vector<std::string>&) -> ct::MaybeError {
            return std::nullopt;
        };
        view = &root.AddCommand(std::move(c));
        flags.bindCommon(*view);
        cli::Flag s;
        s.name = "span";
        s.valueType = "string";
        s.textTarget = &span;
        view->AddFlag(std::move(s));
        // Set by hand because parse refuses a rate that is not above 0, which would hide the
        // refusal under test.
        flags.rate = 2;
    }
    ct::Result<cli::ParsedLine> line(const std::vector<std::string>& args) {
        return cli::parseCommandLine(root, args);
    }
};

} // namespace

TEST(BandFlags, ParseRefusals) {
    // Taken from the frequency parser itself, so the expected text follows that parser's wording.
    // The unknown band case below does the same with ResolveBand.
    const std::string badSpan = ct::units::ParseFrequency("wide").error().message();
    struct Case {
        std::vector<std::string> args;
        std::string band, span;
        int count;
        double rate;
        // Each case breaks one rule and keeps the other values acceptable, so the message can only
        // come from that rule. NaN is listed beside 0 and -1 because a plain test for rate <= 0
        // would let it through.
        std::string want; // the usage error's text
    } cases[] = {
        {{"101.1"}, "2m", "", 0, 2, "give a frequency or --band, not both: spectrum 101.1 --band 2m"},
        {{}, "", "wide", 0, 2, "--span " + badSpan + "; for example --span 2.4M or --span 200k"},
        {{}, "", "", -1, 2, "--count must be 0 or more"},
        {{}, "", "", 0, 0, "--rate must be greater than 0"},
        {{}, "", "", 0, -1, "--rate must be greater than 0"},
        {{}, "", "", 0, std::nan(""), "--rate must be greater than 0"},
        {{}, "nosuchband", "", 0, 2, ct::bandplan::ResolveBand("nosuchband").error().message()},
    };
    for (const auto& c : cases) {
        cli::App app;
        cli::BandFlags f;
        f.bandName = c.band;
        f.count = c.count;
        f.rate = c.rate;
        const ct::MaybeError e = f.parse(app, c.args, c.span, kUsage);
        // Has to stop the test here, since the next line dereferences the error.
        ASSERT_TRUE(e) << c.want;
        EXPECT_EQ(e->message(), c.want);
        EXPECT_EQ(exitCode(e), cli::kExitUsage) << c.want;
    }
}

TEST(BandFlags, ParseReadsFrequencyBandSpanAndWidth) {
    struct Case {
        std::vector<std::string> args;
        std::string band, span;
        // Widths of 0 and -5 both stand for an unknown terminal and must come out as 80.
        int styleWidth;
        uint64_t freq, wantSpan;
        std::string bandName; // of the resolved band, empty for none
        int width;
    } cases[] = {
        {{"101.1"}, "", "250k", 0, 101'100'000, 250'000, "", 80},
        {{"noaa"}, "", "", 120, 162'550'000, 0, "", 120},
        {{}, "gmrs", "", -5, 0, 0, "GMRS", 80},
        {{}, "", "2.4M", 100, 0, 2'400'000, "", 100},
    };
    for (const auto& c : cases) {
        cli::App app;
        app.Style.width = c.styleWidth;
        cli::BandFlags f;
        f.bandName = c.band;
        f.rate = 2;
        ASSERT_FALSE(f.parse(app, c.args, c.span, kUsage)) << c.band << c.span;
        EXPECT_EQ(f.freq, c.freq);
        EXPECT_EQ(f.span, c.wantSpan);
        EXPECT_EQ(f.band ? f.band->Name : "", c.bandName);
        // The argument is kept exactly as typed next to the parsed value, because later messages
        // depend on the digits the user wrote.
        EXPECT_EQ(f.freqInput, c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(f.width, c.width);
    }
    // A frequency that does not read is the dial target's usage error.
    cli::App app;
    cli::BandFlags f;
    f.rate = 2;
    const ct::MaybeError e = f.parse(app, {"12x"}, "", kUsage);
    ASSERT_TRUE(e);
    EXPECT_EQ(exitCode(e), cli::kExitUsage);
    EXPECT_NE(e->message().find("Example: 101.1 (MHz) or 1010k"), std::string::npos) << e->message();
}

// Goes through the real command line parser first, which shows that the flags reach their fields,
// and then checks that the refusal came without a single call to the daemon.
TEST(BandFlags, BandWithFrequencyIsRefusedBeforeTheDaemon) {
    BandHarness h([](v1::GetStateResponse& s) { *s.add_devices() = radioWithRates(kRtlRates); });
    ViewLine v;
    auto line = v.line({"spectrum", "--band", "2m", "--retune", "--device", "dev_1", "101.1"});
    // Parsing the line succeeds. The conflict between band and frequency is only found by
    // BandFlags::parse.
    ASSERT_TRUE(line.ok()) << line.error().message();
    EXPECT_EQ(v.flags.bandName, "2m");
    EXPECT_EQ(v.flags.device, "dev_1");
    EXPECT_TRUE(v.flags.retune);
    const ct::MaybeError e = v.flags.parse(h.app, line->args, v.span, kUsage);
    ASSERT_TRUE(e);
    EXPECT_EQ(exitCode(e), cli::kExitUsage);
    EXPECT_EQ(e->message(), "give a frequency or --band, not both: spectrum 101.1 --band 2m");
    EXPECT_TRUE(h.fake.calls().empty());

    // The flags have no shorthands, so a lone letter is the parser's refusal.
    ViewLine w;
    EXPECT_FALSE(w.line({"spectrum", "-b", "2m"}).ok());
}

TEST(GroupGap, BetweenTheFirstTwoBandsInside) {
    // Two made-up groups for the fallback wording. One spans 144 to 148 MHz and the other 1 to 2
    // kHz, and both are expected to read "far" instead of giving a gap.
    ct::bandplan::Band lone;
    lone.Name = "lone";
    lone.MinHz = 144'000'000;
    lone.MaxHz = 148'000'000;
    ct::bandplan::Band none = lone;
    none.MinHz = 1'000;
    none.MaxHz = 2'000;
    struct Case {
        ct::bandplan::Band group;
        std::string want;
    } cases[] = {
        {*ct::bandplan::ResolveBand("gmrs"), "4.800 MHz"},
        {*ct::bandplan::ResolveBand("murs"), "2.610 MHz"},
        {lone, "far"},
        {none, "far"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::groupGapPhrase(c.group), c.want) << c.group.Name;
    }
}

// Covers requests that end in a usage error. Besides the message, each case checks that the fake
// daemon was not asked to create or change a capture.
TEST(OpenBand, Refusals) {
    struct Case {
        std::string name;
        v1::DeviceDescriptor device;
        std::optional<v1::Capture> running;
        cli::BandOptions opts;
        std::string input; // as typed, when not the digits
        std::string want;  // a usage error
    } cases[] = {
        {"group wider than the radio", radioWithRates(kRtlRates), std::nullopt, bandOptions(0, 0, "gmrs"), "",
         "GMRS is 5.200 MHz wide, its parts 4.800 MHz apart, and RTL2838 captures at most 3.200 MHz; ask for "
         "one part: gmrs-462 or gmrs-467"},
        {"group on a radio without a model", radioWithRates({2'400'000}, ""), std::nullopt,
         bandOptions(0, 0, "murs"), "",
         "MURS is 2.800 MHz wide, its parts 2.610 MHz apart, and dev_1 captures at most 2.400 MHz; ask for "
         "one part: murs-151 or murs-154"},
        {"idle radio and nowhere to look", radioWithRates(kRtlRates), std::nullopt, bandOptions(0, 0), "",
         "RTL2838 is not tuned to anything yet; say where to look, e.g.: corv spectrum 101.1"},
        {"another width than asked", radioWithRates(kRtlRates), captureAt(100'000'000, 2'400'000),
         bandOptions(100'000'000, 1'000'000), "",
         "the radio is already capturing 2.400 MHz wide, and spectrum shows the capture's width; drop "
         "--span, ask for --span 2.400 MHz, or free the radio with: corv stop all"},
        {"outside the range, kHz digits", radioWithRates(kRtlRates), std::nullopt,
         bandOptions(7'040'000'000, 0), "7040",
         "7.040 GHz is outside RTL2838's range (24.000 MHz \u2013 1.766 GHz); did you mean 7.040 MHz (40 m "
         "amateur)? write 7040k"},
        {"outside the range, beside a capture", radioWithRates(kRtlRates), captureAt(100'000'000, 2'400'000),
         bandOptions(3'000'000'000, 0), "3G",
         "3.000 GHz is outside RTL2838's range (24.000 MHz \u2013 1.766 GHz); this device cannot tune above "
         "1.766 GHz"},
    };
    // Not const, because openBand changes the options it is given.
    for (auto& c : cases) {
        BandHarness h([&](v1::GetStateResponse& s) {
            *s.add_devices() = c.device;
            if (c.running) {
                *s.add_captures() = *c.running;
            }
        });
        // Replaces the plain digits that bandOptions filled in with what a user would have typed.
        if (!c.input.empty()) {
            c.opts.freqInput = c.input;
        }
        const ct::MaybeError e = h.open(c.opts);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->message(), c.want) << c.name;
        EXPECT_EQ(exitCode(e), cli::kExitUsage) << c.name;
        // The device is chosen before the refusal, so the session already names it.
        EXPECT_EQ(h.vs->device.device_id(), "dev_1") << c.name;
        EXPECT_EQ(h.fake.count("CreateCapture"), 0u) << c.name;
        EXPECT_TRUE(h.fake.writes().empty()) << c.name;
    }
}

// Covers requests that succeed, either by creating a capture or by showing the running one. The
// wanted span is the value openBand leaves in the options, which can differ from the one passed
// in.
TEST(OpenBand, PicksRatesAndCaptures) {
    struct Case {
        std::string name;
        std::vector<uint64_t> rates;
        std::optional<v1::Capture> running;
        cli::BandOptions opts;
        // The capture asked for (centre, rate), or none when one is reused.
        std::optional<std::pair<uint64_t, uint64_t>> created;
        // The rate is what the session's capture ends up with. The span stays 0 where openBand
        // leaves the width open.
        uint64_t wantCenter, wantRate, wantSpan;
        std::string note; // all of standard error
    } cases[] = {
        {"span between two rates takes the higher",
         {1'800'000, 2'200'000},
         std::nullopt,
         bandOptions(100'000'000, 2'000'000),
         {{100'000'000, 2'200'000}},
         100'000'000,
         2'200'000,
         2'200'000,
         "showing 2.200 MHz, the closest this radio can do to 2.000 MHz\n"},
        {"band takes the smallest rate that holds it",
         kRtlRates,
         std::nullopt,
         bandOptions(0, 0, "noaa"),
         {{162'475'000, 250'000}},
         162'475'000,
         250'000,
         250'000,
         ""},
        {"group that fits",
         kRtlRates,
         std::nullopt,
         bandOptions(0, 0, "murs"),
         {{153'210'000, 3'200'000}},
         153'210'000,
         3'200'000,
         3'200'000,
         ""},
        {"band wider than every rate",
         {1'024'000, 2'400'000},
         std::nullopt,
         bandOptions(0, 0, "2m"),
         {{146'000'000, 2'400'000}},
         146'000'000,
         2'400'000,
         2'400'000,
         "2 m amateur is 4.000 MHz wide and this radio captures at most 2.400 MHz; showing that much, "
         "centred "
         "on 146.000 MHz\n"},
        {"band narrowed by --span",
         kRtlRates,
         std::nullopt,
         bandOptions(0, 1'000'000, "2m"),
         {{146'000'000, 1'024'000}},
         146'000'000,
         1'024'000,
         1'024'000,
         "2 m amateur is 4.000 MHz wide; --span shows 1.000 MHz of it, centred on 146.000 MHz\n"
         "showing 1.024 MHz, the closest this radio can do to 1.000 MHz\n"},
        {"radio without rates",
         {},
         std::nullopt,
         bandOptions(0, 0, "gmrs"),
         {{465'137'500, 0}},
         465'137'500,
         2'400'000,
         0,
         ""},
        {"covering capture is shown", kRtlRates, captureAt(100'000'000, 2'400'000),
         bandOptions(100'500'000, 0), std::nullopt, 100'000'000, 2'400'000, 0,
         "showing the capture at 100.000 MHz, which covers 100.500 MHz\n"},
        {"no frequency draws what runs", kRtlRates, captureAt(100'000'000, 2'400'000),
         bandOptions(0, 2'400'000), std::nullopt, 100'000'000, 2'400'000, 2'400'000, ""},
        {"band inside a wider capture", kRtlRates, captureAt(162'000'000, 2'400'000),
         bandOptions(0, 0, "noaa"), std::nullopt, 162'000'000, 2'400'000, 250'000,
         "showing the capture at 162.000 MHz, which covers 162.475 MHz\n"},
    };
    // A failed ASSERT ends the whole test, so later cases do not run. The EXPECT lines let a case
    // report all of its differences.
    for (auto& c : cases) {
        BandHarness h([&](v1::GetStateResponse& s) {
            *s.add_devices() = radioWithRates(c.rates);
            if (c.running) {
                *s.add_captures() = *c.running;
            }
        });
        const ct::MaybeError e = h.open(c.opts);
        ASSERT_FALSE(e) << c.name << ": " << e->message();
        ASSERT_TRUE(h.vs->Session.Capture) << c.name;
        EXPECT_EQ(h.vs->Session.Capture->center_hz(), c.wantCenter) << c.name;
        EXPECT_EQ(h.vs->Session.Capture->sample_rate(), c.wantRate) << c.name;
        EXPECT_EQ(c.opts.span, c.wantSpan) << c.name;
        // Compares the whole of standard error, so an unexpected extra note fails the case as well
        // as a missing one.
        EXPECT_EQ(h.err.str(), c.note) << c.name;
        EXPECT_EQ(h.vs->createdCapture, c.created.has_value()) << c.name;
        const auto asked = h.fake.captureRequests();
        if (c.created) {
            ASSERT_EQ(asked.size(), 1u) << c.name;
            EXPECT_EQ(asked[0].device_id(), "dev_1");
            EXPECT_EQ(asked[0].center_hz(), c.created->first) << c.name;
            EXPECT_EQ(asked[0].sample_rate(), c.created->second) << c.name;
        } else {
            EXPECT_TRUE(asked.empty()) << c.name;
        }
        // A reused capture must not be retuned either, which would show up as a write.
        EXPECT_TRUE(h.fake.writes().empty()) << c.name;
    }
}

// The capture at 100 MHz reaches only to 101.2 MHz, so 146.52 MHz forces a decision: an idle
// capture is moved, and one with a listener is left alone and the request refused.
TEST(OpenBand, RetunesAnIdleCaptureAndRefusesOverListeners) {
    for (const bool listening : {false, true}) {
        BandHarness h([&](v1::GetStateResponse& s) {
            *s.add_devices() = radioWithRates(kRtlRates);
            *s.add_captures() = captureAt(100'000'000, 2'400'000);
            if (listening) {
                auto* ch = s.add_channels();
                ch->set_channel_id("chn_1");
                // Tying the channel to cap_1 is what makes the capture count as in use.
                ch->set_capture_id("cap_1");
                ch->set_state(v1::CHANNEL_ACTIVE);
            }
        });
        auto o = bandOptions(146'520'000, 0);
        const ct::MaybeError e = h.open(o);
        if (listening) {
            ASSERT_TRUE(e);
            EXPECT_NE(e->message().find("with 1 channel listening"), std::string::npos) << e->message();
            EXPECT_TRUE(h.fake.writes().empty());
            continue;
        }
        ASSERT_FALSE(e) << e->message();
        ASSERT_EQ(h.fake.writes().size(), 1u);
        EXPECT_EQ(h.fake.writes()[0].center_hz(), 146'520'000u);
        EXPECT_EQ(h.vs->Session.Capture->center_hz(), 146'520'000u);
        // The capture was there beforehand, so the session must not record it as its own creation.
        EXPECT_FALSE(h.vs->createdCapture);
        // Retuned onto the frequency, so no showing-the-capture note.
        EXPECT_EQ(h.err.str().find("showing the capture"), std::string::npos) << h.err.str();
    }
}

TEST(OpenBand, DeviceChoiceErrorsArePlain) {
    BandHarness h([](v1::GetStateResponse& s) { *s.add_devices() = radioWithRates(kRtlRates); });
    auto o = bandOptions(100'000'000, 0);
    o.device = "dev_nosuch";
    const ct::MaybeError e = h.open(o);
    ASSERT_TRUE(e);
    // An unknown device is a plain failure and not a usage error, so its exit code has to differ
    // from kExitUsage.
    EXPECT_NE(exitCode(e), cli::kExitUsage) << e->message();
    EXPECT_EQ(h.fake.count("CreateCapture"), 0u);

    BandHarness empty([](v1::GetStateResponse&) {});
    auto p = bandOptions(100'000'000, 0);
    const ct::MaybeError none = empty.open(p);
    ASSERT_TRUE(none);
    // A search with rfind from position 0 can only match at the start, so this checks the
    // message's opening and leaves the advice after it free to change.
    EXPECT_EQ(none->message().rfind("no radio found.", 0), 0u) << none->message();
}
