// The channel inspector in the app's real window, offscreen, against a real corvaned --no-hardware
// --no-audio playing the demo recording, tuned to its CTCSS voice channel. Other terminals stand beside
// it: corv, and telemetry_watch.py subscribed to the same channel's meter and squelch. The column is
// read through its views' own accessors and compared with what those others see; every wait has one
// bound.
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "Feeds/LiveFeeds.hpp"
#include "Radio/Inspector/DisclosureRow.hpp"
#include "Radio/Inspector/IdentityBlock.hpp"
#include "Theme/ElidedLabel.hpp"
#include "Radio/Inspector/LogRowsView.hpp"
#include "Radio/Inspector/MeasurementsGroup.hpp"
#include "Radio/Inspector/OnAirRow.hpp"
#include "Radio/Inspector/ReadingRow.hpp"
#include "Radio/Inspector/RecordSwitch.hpp"
#include "Session/AppSession.hpp"
#include "Session/SettingsPreferences.hpp"
#include "Theme/NameField.hpp"
#include "WindowDaemonFixture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app {
namespace inspector_daemon {

using corvane::tools::testing::DaemonProcess;
using namespace std::chrono_literals;

// The demo's voice with the CTCSS tone, where demo-client's channel listens.
constexpr uint64_t kVoiceHz = 446'162'500;
constexpr const char* kDot = "\u00b7";

// The number a text starts with ("−42 dBFS", "2.5 s"), either minus sign; NaN without one.
double leadingNumber(std::string text) {
    const std::string minus = "\u2212";
    if (text.starts_with(minus)) {
        text.replace(0, minus.size(), "-");
    }
    double value = NAN;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return ec == std::errc() ? value : NAN;
}

// A channel width below 1 MHz as the detail line words it: "12.5 kHz", "10 kHz".
std::string kHzWords(uint32_t hz) {
    std::string words = std::to_string(hz / 1000);
    std::string rest = std::to_string(1000 + hz % 1000).substr(1);
    while (!rest.empty() && rest.back() == '0') {
        rest.pop_back();
    }
    return words + (rest.empty() ? "" : "." + rest) + " kHz";
}

// The first job id ("job_" and a ULID) in a program's output; empty when there is none.
std::string jobIn(const std::string& out) {
    for (size_t at = out.find("job_"); at != std::string::npos; at = out.find("job_", at + 1)) {
        const std::string id = out.substr(at, 30);
        if (id.size() == 30 && std::all_of(id.begin() + 4, id.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) != 0;
            })) {
            return id;
        }
    }
    return {};
}

// telemetry_watch.py subscribed to one channel; its JSON lines read as they are written.
class TelemetryWatch {
public:
    TelemetryWatch(const DaemonProcess& daemon, const std::string& channel)
        : path_(daemon.dir() + "/telemetry.jsonl"), output_(daemon.dir() + "/telemetry-watch.out") {
        corvane::testing::ChildStreams streams;
        streams.inputFromNull = true;
        streams.output = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        streams.error = streams.output;
        process_ = std::make_unique<corvane::testing::TestProcess>(
            std::vector<std::string>{"/usr/bin/python3", CORVANE_TELEMETRY_WATCH, "--socket",
                                     daemon.socketPath(), "--channel", channel, "--out", path_},
            corvane::testing::pythonStubsEnvironment(), streams);
        ::close(streams.output);
    }

    // Every whole line so far; one still being written waits for the next call.
    const std::vector<nlohmann::json>& lines() {
        std::ifstream in(path_, std::ios::binary);
        if (!in) {
            return lines_;
        }
        in.seekg(static_cast<std::streamoff>(read_));
        const std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t start = 0;
        for (size_t nl = chunk.find('\n'); nl != std::string::npos; nl = chunk.find('\n', start)) {
            auto line = nlohmann::json::parse(chunk.substr(start, nl - start), nullptr, false);
            if (!line.is_discarded()) {
                lines_.push_back(std::move(line));
            }
            start = nl + 1;
        }
        read_ += start;
        return lines_;
    }
    std::optional<nlohmann::json> newest(const std::string& kind) {
        const auto& all = lines();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->value("kind", std::string()) == kind) {
                return *it;
            }
        }
        return std::nullopt;
    }
    // The line of that kind taken at that sample, when one has come.
    std::optional<nlohmann::json> at(const std::string& kind, const std::string& capture, uint64_t sample) {
        const auto& all = lines();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->value("kind", std::string()) == kind && it->value("sample", uint64_t{0}) == sample &&
                it->value("capture", std::string()) == capture) {
                return *it;
            }
        }
        return std::nullopt;
    }
    // The closings seen, by the (capture, sample) their transmission began at: duration in samples.
    std::map<std::pair<std::string, uint64_t>, uint64_t> closings() {
        std::map<std::pair<std::string, uint64_t>, uint64_t> out;
        for (const auto& l : lines()) {
            if (l.value("kind", std::string()) == "squelch" && !l.value("open", true)) {
                const auto at = l.value("sample", uint64_t{0});
                const auto samples = l.value("duration_samples", uint64_t{0});
                out[{l.value("capture", std::string()), at - std::min(at, samples)}] = samples;
            }
        }
        return out;
    }
    std::string said() const { return testing::fileText(output_); }

private:
    std::string path_;
    std::string output_;
    std::unique_ptr<corvane::testing::TestProcess> process_;
    std::vector<nlohmann::json> lines_;
    size_t read_ = 0;
};

struct InspectorDaemonTest : testing::WindowDaemonTest {
    std::string configHome;

    void prepare() override {
        keepSettingsInside();
        // Six seconds loop as 4.3 s on the air and 1.7 s idle on the voice channel.
        attachDemo("6");
        startApp();
    }

    // Whatever writes settings writes them under the daemon's XDG_CONFIG_HOME, in the test's folder.
    void keepSettingsInside() {
        for (const auto& e : daemon->environment()) {
            if (e.starts_with("XDG_CONFIG_HOME=")) {
                configHome = e.substr(std::string("XDG_CONFIG_HOME=").size());
            }
        }
        ASSERT_FALSE(configHome.empty());
        const QString dir = QString::fromStdString(configHome);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
    }

    // The channel the app holds once it is tuned to the voice.
    std::string voiceChannel() {
        const std::string id = heldChannel();
        EXPECT_TRUE(waitFor([&] { return session->tunedHz() == kVoiceHz; }))
            << session->tunedHz().value_or(0);
        return id;
    }

    double captureRate() {
        const auto cap = session->capture();
        return cap ? testing::jsonNumber(
                         captureOf(state(), cap->capture_id()).value("sampleRate", nlohmann::json()))
                   : NAN;
    }

    // The views declare no meta-object of their own: found by their name, checked by their type.
    template <class W> W* view(const char* name) {
        return dynamic_cast<W*>(app->window().findChild<QWidget*>(QString::fromUtf8(name)));
    }

    std::string measured(const char* label) {
        auto* group = view<MeasurementsGroup>("MeasurementsGroup");
        if (group == nullptr) {
            return {};
        }
        for (const auto& [l, v] : group->shownRows()) {
            if (l == QLatin1String(label)) {
                return v.toStdString();
            }
        }
        return {};
    }
};

TEST_F(InspectorDaemonTest, ReadingsLogAndMeasurementsAgreeWithAnotherClientOnTheChannel) {
    const std::string id = voiceChannel();
    ASSERT_FALSE(id.empty());
    const double rate = captureRate();
    ASSERT_GT(rate, 0);
    TelemetryWatch watch(*daemon, id);
    ASSERT_TRUE(waitFor([&] { return watch.newest("meter") || watch.newest("error"); })) << watch.said();
    ASSERT_FALSE(watch.newest("error")) << watch.newest("error")->dump();
    // Transmissions that began after this were seen whole by the other client.
    const uint64_t watchedFrom = watch.newest("meter")->value("sample", uint64_t{0});

    auto* signal = named<ReadingRow>("inspector.readings.signal");
    auto* tuning = named<ReadingRow>("inspector.readings.tuning");
    auto* onAir = named<OnAirRow>("inspector.readings.onair");
    ASSERT_TRUE(signal && tuning && onAir);
    // Live on the voice: well over the noise and tuned on it.
    EXPECT_TRUE(waitFor([&] {
        const ReadingLine& s = signal->line();
        const ReadingLine& t = tuning->line();
        return !s.held && (s.word == "Fair" || s.word == "Strong") && !t.held && t.word == "Centred";
    })) << signal->line().word
        << ", " << tuning->line().word;

    // "Now" while the other client last saw the squelch open, idle once it saw it close.
    const auto squelchOpen = [&]() -> std::optional<bool> {
        const auto s = watch.newest("squelch");
        return s ? std::optional(s->value("open", false)) : std::nullopt;
    };
    EXPECT_TRUE(waitFor([&] { return onAir->status() == QStringLiteral("Now") && squelchOpen() == true; }))
        << onAir->status().toStdString();
    const QString idle = QStringLiteral("Idle ") + QString::fromUtf8(kDot) + QStringLiteral(" last heard ");
    EXPECT_TRUE(waitFor([&] { return onAir->status().startsWith(idle) && squelchOpen() == false; }))
        << onAir->status().toStdString();

    // Each finished row as long as the other client's closing said, counted at the capture's rate.
    auto* log = named<LogRowsView>("inspector.log.rows");
    ASSERT_NE(log, nullptr);
    std::map<std::pair<std::string, uint64_t>, std::string> rows;
    const auto allMatched = [&] {
        for (const auto& r : log->rows()) {
            if (r.start && !r.open) {
                rows[{r.start->captureID, r.start->sampleIndex}] = r.length;
            }
        }
        const auto closings = watch.closings();
        size_t matched = 0;
        for (const auto& [start, length] : rows) {
            if (closings.contains(start)) {
                ++matched;
            } else if (start.second > watchedFrom) {
                return false;
            }
        }
        return matched >= 2;
    };
    EXPECT_TRUE(waitFor(allMatched)) << rows.size() << " rows, " << watch.closings().size() << " closings";
    const auto closings = watch.closings();
    for (const auto& [start, length] : rows) {
        if (const auto c = closings.find(start); c != closings.end()) {
            EXPECT_NEAR(leadingNumber(length), static_cast<double>(c->second) / rate, 0.1)
                << length << " for the transmission from sample " << start.second;
        }
    }

    // The measurements: the power as the other client reads it, nothing clipped.
    auto* toggle = named<DisclosureLabel>("inspector.measurements.toggle");
    ASSERT_NE(toggle, nullptr);
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return view<MeasurementsGroup>("MeasurementsGroup") != nullptr; }));
    // Each check pairs the power shown with the other client's reading of the meter message the app
    // holds, found by the sample it was taken at; ten new ones in a row agree to 1 dB. A level that
    // only passes near the power now and then (the audio's) does not.
    int agreeing = 0;
    uint64_t lastSample = 0;
    std::string last;
    EXPECT_TRUE(waitFor([&] {
        const ChannelTelemetryFeed& feed = *session->fields().telemetry;
        if (!feed.meter || !feed.newestTime || feed.newestTime->sample_index() == lastSample) {
            return false;
        }
        const auto m = watch.at("meter", feed.newestTime->capture_id(), feed.newestTime->sample_index());
        if (!m || !m->value("power_dbfs", nlohmann::json()).is_number()) {
            return false;
        }
        lastSample = feed.newestTime->sample_index();
        last = measured("power") + " against " + m->dump();
        agreeing = std::abs(leadingNumber(measured("power")) - m->value("power_dbfs", 0.0)) <= 1.0
                       ? agreeing + 1
                       : 0;
        return agreeing >= 10;
    })) << last;
    EXPECT_TRUE(waitFor([&] { return measured("clipped") == "0.00 %"; })) << measured("clipped");
}

TEST_F(InspectorDaemonTest, AModeAndARecordingFromTheTerminalShowInTheColumn) {
    const std::string id = voiceChannel();
    ASSERT_FALSE(id.empty());
    auto* identity = named<IdentityBlock>("inspector.identity");
    auto* tuning = named<ReadingRow>("inspector.readings.tuning");
    auto* deviation = named<ReadingRow>("inspector.readings.deviation");
    ASSERT_TRUE(identity && tuning && deviation);

    // AM from the terminal: the note says who, the detail line has the width the daemon holds, and
    // an AM channel has no tuning or deviation to show.
    std::string out;
    ASSERT_EQ(runCorv({"set", "--channel", id, "mode", "am"}, out), 0) << out;
    nlohmann::json held;
    ASSERT_TRUE(daemonShows([&](const nlohmann::json& st) {
        held = channelOf(st, id);
        return held.is_object() && held.value("mode", std::string()) == "AM";
    }));
    const auto width =
        static_cast<uint32_t>(testing::jsonNumber(held.value("bandwidthHz", nlohmann::json(0))));
    const std::string detail = std::string("446.1625 MHz ") + kDot + " AM " + kHzWords(width);
    EXPECT_TRUE(waitFor([&] {
        return identity->changeNote()->isVisible() &&
               identity->changeNote()->text() == QStringLiteral("Another terminal set the mode to AM.") &&
               identity->detail()->text().toStdString() == detail && tuning->isHidden() &&
               deviation->isHidden();
    })) << identity->changeNote()->text().toStdString()
        << " | " << identity->detail()->text().toStdString() << " (wanted " << detail << ") | tuning hidden "
        << tuning->isHidden() << ", deviation hidden " << deviation->isHidden();

    // Back in NFM, a recording from the terminal turns the switch on and dots the on-air row.
    ASSERT_EQ(runCorv({"set", "--channel", id, "mode", "nfm"}, out), 0) << out;
    ASSERT_TRUE(waitFor(
        [&] { return session->channel() && session->channel()->mode() == v1::NFM && !tuning->isHidden(); }));
    auto* toggle = view<RecordToggle>("inspector.record");
    auto* recordSwitch = toggle ? dynamic_cast<RecordSwitch*>(toggle->parentWidget()) : nullptr;
    auto* log = named<LogRowsView>("inspector.log.rows");
    ASSERT_TRUE(recordSwitch && log);
    EXPECT_EQ(recordSwitch->toggle(), toggle);
    EXPECT_FALSE(toggle->shownOn());
    ASSERT_EQ(runCorv({"record", "446.1625", "--for", "60s", "--detach"}, out), 0) << out;
    const std::string job = jobIn(out);
    ASSERT_FALSE(job.empty()) << out;
    const std::string stopTip = "Stop recording " + job + " (Ctrl+R); its parts stay on disk";
    // The words as made now, and as the switch was last given them.
    EXPECT_TRUE(waitFor([&] {
        return toggle->shownOn() && recordSwitch->words().tooltip == stopTip &&
               toggle->toolTip().contains(QString::fromStdString(stopTip));
    })) << recordSwitch->words().tooltip
        << " | " << toggle->toolTip().toStdString();

    const auto dotted = [&] {
        const auto& rows = log->rows();
        return !rows.empty() && rows.front().open && rows.front().trailing == LogRows::Trailing::writing &&
               log->writingDot() != nullptr && log->writingDot()->isVisible();
    };
    EXPECT_TRUE(waitFor([&] {
        const auto running = session->recordingJob();
        return dotted() && running && running->job_id() == job && running->state() == v1::RUNNING;
    }));
    EXPECT_TRUE(daemonShows([&](const nlohmann::json& st) {
        return byKey(st, "jobs", "jobId", job).value("state", std::string()) == "RUNNING";
    }));

    // Cancelled: the switch goes off and no row is dotted.
    ASSERT_EQ(runCorv({"jobs", "cancel", job}, out), 0) << out;
    EXPECT_TRUE(waitFor([&] { return !toggle->shownOn() && !session->recordingJob() && !dotted(); }))
        << "switch " << toggle->shownOn();
}

// The real settings file, so that a window built again reads what the last one wrote.
struct InspectorSettingsTest : InspectorDaemonTest {
    std::shared_ptr<Preferences> preferences() override { return std::make_shared<SettingsPreferences>(); }
};

TEST_F(InspectorSettingsTest, OpenMeasurementsStayOpenInTheNextWindow) {
    ASSERT_FALSE(voiceChannel().empty());
    const std::string file = configHome + "/Corvane/Corvane.conf";
    auto* toggle = named<DisclosureLabel>("inspector.measurements.toggle");
    ASSERT_NE(toggle, nullptr);
    ASSERT_FALSE(toggle->open());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(named<DisclosureLabel>("inspector.measurements.toggle")->open());
    EXPECT_NE(testing::fileText(file).find("inspector.measurementsOpen=true"), std::string::npos)
        << file << ": " << testing::fileText(file);

    stopApp();
    startApp();
    ASSERT_FALSE(voiceChannel().empty());
    auto* again = named<DisclosureLabel>("inspector.measurements.toggle");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->open());
    auto* group = view<MeasurementsGroup>("MeasurementsGroup");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->shownRows().size(), 6u);

    // Closed in this window: the next one starts closed.
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_FALSE(named<DisclosureLabel>("inspector.measurements.toggle")->open());
    EXPECT_NE(testing::fileText(file).find("inspector.measurementsOpen=false"), std::string::npos)
        << testing::fileText(file);
}

#ifdef CORVANE_FAKE_RTLTCP
// fake-rtltcp behind corvaned --rtltcp, carrying the voice frequency. On its capture an agent's channel on
// the voice, which the window adopts, and the terminal's own channel apart from it: a terminal that
// retunes the radio for its channel takes the capture away from the window's.
struct InspectorOutsideTest : InspectorDaemonTest {
    std::unique_ptr<corvane::testing::TestProcess> rtlTcp;
    std::string voiceID;

    std::vector<std::string> daemonArguments() override {
        const std::string port =
            testing::startPrintingPort(&rtlTcp, {CORVANE_FAKE_RTLTCP, "--port", "0", "--carriers",
                                                 "446162500:-30", "--noise", "-40", "--settle-ms", "20"});
        if (port.empty()) {
            ADD_FAILURE() << "fake-rtltcp printed no port";
            return {};
        }
        return {"--rtltcp", "127.0.0.1:" + port};
    }
    void prepare() override {
        keepSettingsInside();
        makeChannels();
        startApp();
    }

    void makeChannels() {
        auto terminal =
            DaemonConnection::open(daemon->socketPath(), ClientIdentity::fresh("cli", "inspector-test"));
        auto agent = DaemonConnection::open(daemon->socketPath(), ClientIdentity::fresh("mcp", "agent"));
        std::string device;
        ASSERT_TRUE(daemonShows([&](const nlohmann::json& st) {
            for (const auto& d : st.value("devices", nlohmann::json::array())) {
                if (d.value("driver", std::string()) == "rtltcp") {
                    device = d.value("deviceId", std::string());
                }
            }
            return !device.empty();
        }));
        const auto deadline = [] { return std::chrono::system_clock::now() + testing::kWindowDaemonBound; };
        v1::CreateCaptureRequest open;
        open.set_device_id(device);
        open.set_center_hz(446'100'000);
        v1::Capture capture;
        {
            grpc::ClientContext context;
            context.set_deadline(deadline());
            const auto status = terminal->control().CreateCapture(&context, open, &capture);
            ASSERT_TRUE(status.ok()) << status.error_message();
        }
        // The terminal's first, so the agent's is the newest: the one the window adopts.
        const auto make = [&](DaemonConnection& by, int64_t offset) {
            v1::CreateChannelRequest make;
            make.set_capture_id(capture.capture_id());
            make.set_offset_hz(offset);
            make.set_bandwidth_hz(12'500);
            make.set_mode(v1::NFM);
            make.set_persistent(true);
            grpc::ClientContext context;
            context.set_deadline(deadline());
            v1::Channel made;
            const auto status = by.control().CreateChannel(&context, make, &made);
            EXPECT_TRUE(status.ok()) << status.error_message();
            return made.channel_id();
        };
        EXPECT_FALSE(make(*terminal, -500'000).empty());
        voiceID = make(*agent, static_cast<int64_t>(kVoiceHz) - 446'100'000);
        ASSERT_FALSE(voiceID.empty());
    }
};

TEST_F(InspectorOutsideTest, TuneInsideBringsTheChannelBackIntoTheCapture) {
    ASSERT_EQ(voiceChannel(), voiceID);
    auto* identity = named<IdentityBlock>("inspector.identity");
    ASSERT_NE(identity, nullptr);
    EXPECT_TRUE(identity->outsideRow()->isHidden());
    const std::string capture = channelOf(state(), voiceID).value("captureId", std::string());
    ASSERT_FALSE(capture.empty());

    // The terminal retunes the radio to 448 MHz for its own channel: the window's is left outside.
    std::string out;
    ASSERT_EQ(runCorv({"set", "freq", "448", "--capture", capture}, out), 0) << out;
    EXPECT_TRUE(daemonShows([&](const nlohmann::json& st) {
        return channelOf(st, voiceID).value("state", std::string()) == "OUT_OF_CAPTURE";
    }));
    EXPECT_TRUE(waitFor([&] {
        return identity->outsideRow()->isVisible() &&
               identity->outsideWords()->text().startsWith(QStringLiteral("Outside the radio's "));
    })) << identity->outsideWords()->text().toStdString();

    // "Tune inside" moves the radio's centre so the channel is captured again, where it was.
    auto* inside = named<QPushButton>("inspector.tuneinside");
    ASSERT_NE(inside, nullptr);
    ASSERT_TRUE(inside->isVisible());
    QTest::mouseClick(inside, Qt::LeftButton);
    nlohmann::json cap, ch;
    EXPECT_TRUE(daemonShows([&](const nlohmann::json& st) {
        ch = channelOf(st, voiceID);
        cap = captureOf(st, capture);
        if (!ch.is_object() || !cap.is_object()) {
            return false;
        }
        const double centre = testing::jsonNumber(cap.value("centerHz", nlohmann::json(0)));
        const double half = testing::jsonNumber(cap.value("sampleRate", nlohmann::json(0))) / 2;
        const double hz = centre + testing::jsonNumber(ch.value("offsetHz", nlohmann::json(0)));
        const double width = testing::jsonNumber(ch.value("bandwidthHz", nlohmann::json(0)));
        return ch.value("state", std::string()) == "CHANNEL_ACTIVE" && hz == static_cast<double>(kVoiceHz) &&
               std::abs(hz - centre) + width / 2 <= half;
    })) << cap.dump()
        << "\n"
        << ch.dump();
    EXPECT_TRUE(waitFor([&] { return identity->outsideRow()->isHidden(); }));
}
#endif

} // namespace inspector_daemon
} // namespace corvane::app
