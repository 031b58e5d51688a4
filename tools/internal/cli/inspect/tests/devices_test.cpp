/*
 * Checks what the device table, the state cells and the attach command print or refuse. Two fixed
 * descriptors go through print, which runs the table printer against an in-memory stream and a
 * pretend terminal of a chosen width, and the split lines are compared with the expected columns,
 * cells and hint. State cells and endpoint parsing are tested directly, each from a table of
 * cases. The last test runs whole command lines against a socket path where nothing answers, so a
 * refusal of the arguments can be told apart from a failed connection.
 */
#include "TestApp.hpp"

#include "internal/cli/inspect/DevicesCommand.hpp"
#include "internal/cli/shell/DeviceTable.hpp"
#include "internal/ui/Width.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace corvane::tools::cli {
namespace {

namespace v1 = corvane::v1;

// The long model name makes this the row that forces narrowing. Its five rates fold into one cell,
// lowest to highest with the count: "0.25..3.2 MSPS (5)".
v1::DeviceDescriptor rtlDongle() {
    v1::DeviceDescriptor d;
    d.set_device_id("dev_01JRTL");
    d.set_driver("rtlsdr");
    d.set_model("RTL2838UHIDIR Nooelec NESDR Smart v5"); // 36 columns
    d.set_serial("00000001");
    d.set_state(v1::AVAILABLE);
    auto* r = d.add_tuning_ranges();
    r->set_min_hz(24000000);
    r->set_max_hz(1766000000);
    for (uint64_t rate : {250000, 1024000, 2048000, 2400000, 3200000}) {
        d.add_sample_rates(rate);
    }
    // No minimum is set, so the cell starts at 0, and the auto flag adds a word: "TUNER 0–49.6 dB
    // auto".
    auto* g = d.add_gain_elements();
    g->set_name("TUNER");
    g->set_max_db(49.6);
    g->set_supports_auto(true);
    return d;
}

// No serial is set, which the wide table must show as "-". The single sample rate prints alone as
// "20 MSPS", without a span or count.
v1::DeviceDescriptor hackrf() {
    v1::DeviceDescriptor d;
    d.set_device_id("dev_01JHRF");
    d.set_driver("hackrf");
    d.set_model("HackRF One");
    d.set_state(v1::IN_USE);
    auto* r = d.add_tuning_ranges();
    r->set_min_hz(1000000);
    r->set_max_hz(6000000000);
    d.add_sample_rates(20000000);
    for (auto [name, hi, step] : {std::tuple{"LNA", 40.0, 8.0}, std::tuple{"VGA", 62.0, 2.0}}) {
        auto* g = d.add_gain_elements();
        g->set_name(name);
        g->set_max_db(hi);
        g->set_step_db(step);
    }
    // This element lists separate values instead of a maximum, so its cell reads "AMP 0 or 11 dB"
    // and not a range.
    auto* amp = d.add_gain_elements();
    amp->set_name("AMP");
    amp->add_valid_db(0);
    amp->add_valid_db(11);
    return d;
}

struct Printed {
    std::vector<std::string> lines;
    std::string text;
};

// Renders the table into a string and splits it. getline drops each newline and yields no empty
// line after the last one, so lines.back() is the last printed line: the hint when there is one,
// otherwise a row.
Printed print(const DeviceList& devices, bool tty, int width, bool wide) {
    std::ostringstream out;
    App app;
    app.Stdout = &out;
    app.IsTTY = [tty] { return tty; };
    app.Style.unicode = true;
    app.Style.width = width;
    EXPECT_FALSE(printDeviceTable(app, devices, wide).has_value());
    Printed p{{}, out.str()};
    std::istringstream in(p.text);
    for (std::string line; std::getline(in, line);) {
        p.lines.push_back(line);
    }
    return p;
}

// Splits on runs of blanks, so headings can be compared without their padding. This works only
// while no heading contains a space.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

// Widths behind the cases: with MODEL cut to 20 columns, the rows need 20+2+9+2+23 = 56 for MODEL,
// STATE and RANGE, 76 with RATES and 118 with GAIN. So 100 loses GAIN, 60 loses RATES as well, and
// 40 is still too narrow for the 56 that remain.
TEST(DeviceTable, FitsTheTerminal) {
    DeviceList devices;
    *devices.Add() = rtlDongle();
    *devices.Add() = hackrf();
    struct Case {
        int width;
        std::vector<std::string> heads;
        std::string hint;
        bool fits;
    };
    // MODEL narrows to 20 first, then GAIN goes, then RATES; at 40 nothing more can go.
    const std::vector<Case> cases = {
        {100,
         {"MODEL", "STATE", "RANGE", "RATES"},
         "corv devices --wide  adds GAIN, DRIVER, SERIAL, ID",
         true},
        {60, {"MODEL", "STATE", "RANGE"}, "corv devices --wide  adds RATES, GAIN, DRIVER, SERIAL, ID", true},
        {40, {"MODEL", "STATE", "RANGE"}, "corv devices --wide  adds RATES, GAIN, DRIVER, SERIAL, ID", false},
    };
    for (const auto& c : cases) {
        const Printed p = print(devices, true, c.width, false);
        // Heading, two devices and the hint. The assertion stops the test here, because the
        // indexing below needs these lines to exist.
        ASSERT_EQ(p.lines.size(), 4u) << p.text;
        EXPECT_EQ(words(p.lines[0]), c.heads) << c.width;
        // substr counts bytes, not columns: 19 ASCII characters plus the three UTF-8 bytes of the
        // ellipsis make 22, which is 20 columns on screen. At width 100 the full name would fit
        // once GAIN is gone (92 columns), yet the name stays cut.
        EXPECT_EQ(p.lines[1].substr(0, 22), "RTL2838UHIDIR Nooel…") << c.width;
        EXPECT_EQ(p.lines.back(), c.hint);
        // Only the device rows are measured; the bounds skip the heading and the hint. The
        // comparison with fits works both ways, so at 40 a row that did fit would fail the test.
        for (size_t i = 1; i + 1 < p.lines.size(); ++i) {
            EXPECT_EQ(ui::Visible(p.lines[i]) <= c.width, c.fits) << c.width << ": " << p.lines[i];
        }
    }
    // At 160 the full rows fit, needing 36+2+9+2+23+2+18+2+40 = 134 columns, so nothing is cut and
    // the hint names just the columns reserved for --wide.
    const Printed full = print(devices, true, 160, false);
    EXPECT_EQ(full.lines[1],
              "RTL2838UHIDIR Nooelec NESDR Smart v5  AVAILABLE  24.000 MHz to 1.766 GHz  0.25..3.2 MSPS (5)  "
              "TUNER 0–49.6 dB auto");
    EXPECT_EQ(full.lines[2],
              "HackRF One                            IN_USE     1.000 MHz to 6.000 GHz   20 MSPS"
              "             LNA 0–40 dB, VGA 0–62 dB, AMP 0 or 11 dB");
    EXPECT_EQ(full.lines.back(), "corv devices --wide  adds DRIVER, SERIAL, ID");
}

TEST(DeviceTable, PipedAndWideShowEverything) {
    DeviceList devices;
    *devices.Add() = rtlDongle();
    *devices.Add() = hackrf();
    // Off a terminal the width of 40 has no effect: no column is dropped.
    const Printed piped = print(devices, false, 40, false);
    ASSERT_EQ(piped.lines.size(), 3u); // no hint
    EXPECT_EQ(words(piped.lines[0]), (std::vector<std::string>{"MODEL", "STATE", "RANGE", "RATES", "GAIN"}));
    // Asking for wide also overrides the width, this time on a terminal, and leaves no hint
    // because no column is left to add.
    const Printed wide = print(devices, true, 40, true);
    ASSERT_EQ(wide.lines.size(), 3u);
    EXPECT_EQ(words(wide.lines[0]), (std::vector<std::string>{"MODEL", "STATE", "RANGE", "RATES", "GAIN",
                                                              "DRIVER", "SERIAL", "ID"}));
    EXPECT_NE(wide.lines[1].find("rtlsdr  00000001  dev_01JRTL"), std::string::npos) << wide.lines[1];
    EXPECT_NE(wide.lines[2].find("hackrf  -         dev_01JHRF"), std::string::npos) << wide.lines[2];

    // An empty list still prints the headings, and no hint follows even on a terminal.
    const Printed none = print(DeviceList(), true, 80, false);
    EXPECT_EQ(none.text, "MODEL  STATE  RANGE  RATES  GAIN\n(no radios found)\n");
}

TEST(DeviceTable, StateCells) {
    ui::Style on;
    // Colour is on so that the cells carry their styling. The expected text is built with the same
    // style object, which ties each case to a role such as Warn or Err and not to particular
    // escape bytes.
    on.color = true;
    on.profile = 1;
    struct Case {
        std::string driver;
        v1::DeviceState state;
        bool held;
        std::string cell;
    };
    // A disconnected "file" device is muted, while a disconnected dongle is an error. Being held
    // elsewhere turns even AVAILABLE into a warning and adds the reason.
    const std::vector<Case> cases = {
        {"file", v1::DISCONNECTED, false, on.Muted("DISCONNECTED")},
        {"rtlsdr", v1::DISCONNECTED, false, on.Err("DISCONNECTED")},
        {"rtlsdr", v1::IN_USE, true, on.Warn("IN_USE (other program)")},
        {"rtlsdr", v1::AVAILABLE, true, on.Warn("AVAILABLE (other program)")},
        {"rtltcp", v1::AVAILABLE, false, on.Ok("AVAILABLE")},
        {"hackrf", v1::IN_USE, false, on.Warn("IN_USE")},
        {"file", v1::DEVICE_STATE_UNSPECIFIED, false, on.Muted("UNSPECIFIED")},
    };
    for (const auto& c : cases) {
        v1::DeviceDescriptor d;
        d.set_driver(c.driver);
        d.set_state(c.state);
        // Indexing a protobuf map inserts the key, so the entry is touched only when the case
        // wants it; otherwise the feature is absent, not false.
        if (c.held) {
            (*d.mutable_features())["held_externally"].set_flag(true);
        }
        EXPECT_EQ(deviceStateCell(on, d), c.cell) << c.driver << " " << c.state;
    }
    // Only a flag value counts as held; the text "true" under the same key does not.
    v1::DeviceDescriptor notFlag;
    (*notFlag.mutable_features())["held_externally"].set_text("true");
    EXPECT_FALSE(heldExternally(notFlag));
}

TEST(DevicesAttach, Endpoints) {
    struct Case {
        std::string text;
        std::string host;
        uint16_t port;
    };
    // 65535 and 1 are the two ends of the port range. The brackets around an IPv6 address are
    // removed from the host.
    for (const Case& c : std::vector<Case>{{"10.0.0.5:1234", "10.0.0.5", 1234},
                                           {"pi.local:65535", "pi.local", 65535},
                                           {"[::1]:1", "::1", 1}}) {
        auto e = parseEndpoint(c.text);
        ASSERT_TRUE(e.ok()) << c.text << ": " << e.error().message();
        EXPECT_EQ(e->host, c.host);
        EXPECT_EQ(e->port, c.port);
    }
    const std::string hostText = " is not a host:port; rtl_tcp usually listens on 1234, so try: corv devices "
                                 "attach rtltcp raspberrypi.local:1234";
    const std::string portText = " is not a port between 1 and 65535; rtl_tcp usually listens on 1234";
    struct Bad {
        std::string text;
        std::string message;
    };
    // A text that does not split into host and port is quoted whole, while a bad port is quoted
    // alone, so "h:" reports an empty pair of quotes. "::1:1234" is refused because without
    // brackets the port cannot be told from the address. 65536 is one past the limit, and a sign
    // or trailing letter is refused too.
    for (const Bad& b : std::vector<Bad>{{":1234", "\":1234\"" + hostText},
                                         {"host", "\"host\"" + hostText},
                                         {"::1:1234", "\"::1:1234\"" + hostText},
                                         {"[]:1234", "\"[]:1234\"" + hostText},
                                         {"h:0", "\"0\"" + portText},
                                         {"h:65536", "\"65536\"" + portText},
                                         {"h:12a", "\"12a\"" + portText},
                                         {"h:", "\"\"" + portText},
                                         {"h:+80", "\"+80\"" + portText}}) {
        auto e = parseEndpoint(b.text);
        ASSERT_FALSE(e.ok()) << b.text;
        const ExitError* x = findExit(e.error());
        ASSERT_NE(x, nullptr) << b.text;
        EXPECT_EQ(x->code, kExitUsage);
        EXPECT_EQ(x->message, b.message);
    }
}

TEST(DevicesAttach, RefusedBeforeDialling) {
    // No daemon listens here: these must fail on their arguments, not on the connection.
    const std::vector<std::string> socket = {"--socket", "/nonexistent/corvane-test/c.sock"};
    const auto run = [&socket](std::vector<std::string> args) {
        args.insert(args.end(), socket.begin(), socket.end());
        return testing::runCorv(args);
    };
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"devices", "attach", "usb", "x:1"},
         "corv: \"usb\" is not a kind of radio corv can attach; the kinds are: rtltcp\n"},
        {{"devices", "attach", "rtltcp", "h:0"},
         "corv: \"0\" is not a port between 1 and 65535; rtl_tcp usually listens on 1234\n"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(run({"devices", "attach", "rtltcp"}).status, kExitUsage);
    // The counterpart to the refusals above: with the same socket, valid arguments do get as far
    // as connecting and return the other status.
    const auto down = run({"devices"});
    EXPECT_EQ(down.status, kExitNotRunning);
    EXPECT_NE(down.err.find("the Corvane daemon is not running"), std::string::npos) << down.err;
}

} // namespace
} // namespace corvane::tools::cli
