// The channel inspector's costs on one core, offscreen, on a manual queue and a link never dialled: one
// meter message through the whole 312 x 900 column (the session's fold, every section's texts and the
// column drawn) beside drawing the same column with nothing changed; a 72 x 10 meter track beside a
// fill of that size; Measure::fixed beside fmt's "{:.1f}"; the signal tooltip; the log's rows for a
// budget of 5 over 50 transmissions, 10,000 bookmarks and 100 recordings of 20 parts.
#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "CorvaneClient/Readings/LogRows.hpp"
#include "CorvaneClient/Readings/Measure.hpp"
#include "CorvaneClient/Readings/ReadingTexts.hpp"
#include "Feeds/LiveFeeds.hpp"
#include "OffscreenPlatform.hpp"
#include "Radio/Inspector/InspectorView.hpp"
#include "Radio/Inspector/MeasurementsSection.hpp"
#include "Radio/Inspector/MeterTrack.hpp"
#include "Radio/Inspector/TransmissionLogView.hpp"
#include "SessionHarness.hpp"
#include "Theme/Theme.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvane::app;
namespace v1 = corvane::v1;

constexpr uint64_t kTunedHz = 446'062'500;
constexpr uint64_t kRate = 2'400'000;
constexpr int kBookmarks = 10'000;
constexpr int kRecordings = 100;
constexpr int kPartsEach = 20;
constexpr int kColumnWidth = 312;
constexpr int kColumnHeight = 900;
// The capture's sample 0, an hour before the session's wall clock.
constexpr int64_t kZeroNs = (1'780'000'000LL - 3600) * 1'000'000'000LL;

v1::SampleTime sampleAt(double seconds) {
    v1::SampleTime t;
    t.set_capture_id("cap_1");
    t.set_sample_index(static_cast<uint64_t>(seconds * kRate));
    return t;
}

v1::TelemetryMsg squelchAt(double seconds, bool open, double length = 0) {
    v1::TelemetryMsg m;
    *m.mutable_time() = sampleAt(seconds);
    auto* q = m.mutable_squelch();
    q->set_channel_id("chan_1");
    q->set_open(open);
    q->set_duration_samples(static_cast<uint64_t>(length * kRate));
    q->set_peak_snr_db(open ? 0 : 18 + (static_cast<int>(seconds) % 20));
    return m;
}

v1::TelemetryMsg toneAt(double seconds, double hz) {
    v1::TelemetryMsg m;
    *m.mutable_time() = sampleAt(seconds);
    auto* a = m.mutable_sub_audible();
    a->set_channel_id("chan_1");
    a->set_kind(v1::SUB_AUDIBLE_CTCSS);
    a->set_standard_tone_hz(hz);
    a->set_tone_hz(hz);
    return m;
}

// The busiest inspector there is: a live NFM channel at 446.0625 MHz on an anchored capture, on the
// air, 50 finished transmissions in its log, 10,000 bookmarks with three of them merged on the tuned
// frequency, 100 recordings of it with 20 kept parts each (the last one holding the newest
// transmissions), a floor, a meter and a capture level.
struct InspectorBench {
    QTemporaryDir dir;
    testing::SessionHarness h;
    testing::OpenSession* s = nullptr;
    std::vector<RecordingManifest> manifests;
    double clock = 0; // seconds of capture time of the newest message
    int message = 0;

    InspectorBench() {
        s = &h.open();
        v1::Capture c;
        c.set_capture_id("cap_1");
        c.set_device_id("dev_1");
        c.set_center_hz(446'000'000);
        c.set_sample_rate(kRate);
        c.set_state(v1::CAPTURE_ACTIVE);
        c.mutable_anchor()->set_capture_id("cap_1");
        c.mutable_anchor()->set_host_time_ns(kZeroNs);
        c.mutable_anchor()->set_sample_rate(kRate);
        v1::Channel ch;
        ch.set_channel_id("chan_1");
        ch.set_capture_id("cap_1");
        ch.set_offset_hz(62'500);
        ch.set_mode(v1::NFM);
        ch.set_bandwidth_hz(12'500);
        ch.set_squelch_db(-60);
        ch.set_state(v1::CHANNEL_ACTIVE);
        h.holdLive(*s, testing::SessionHarness::wideRadio(), c, ch);

        BookmarkStore store(dir.filePath(QStringLiteral("bookmarks.json")).toStdString());
        store.load();
        const std::array<std::pair<const char*, const char*>, 3> here = {
            {{"Repeater", "100.0"}, {"Repeater", "123.0"}, {"Club net", "88.5"}}};
        for (const auto& [name, tone] : here) {
            store.setTone(store.add(name, kTunedHz, v1::NFM, 12'500).ID, tone);
        }
        for (int i = 0; i < kBookmarks - static_cast<int>(here.size()); ++i) {
            const uint64_t base = i % 2 == 0 ? 144'000'000 : 420'000'000;
            const uint64_t span = i % 2 == 0 ? 4'000'000 : 24'000'000;
            const uint64_t hz = base + (static_cast<uint64_t>(i) * 12'500) % span;
            store.add("Repeater " + std::to_string(i), hz, v1::NFM, 12'500);
        }
        s->store(Field::bookmarks, s->f_.bookmarks, store);
        h.settle();

        // The log: 50 finished transmissions 10 s apart, every other one with a tone, then one on
        // the air.
        ChannelTelemetryFeed& feed = *s->f_.telemetry;
        feed.captureRate = kRate;
        feed.logs.tune({kTunedHz, v1::NFM}, "chan_1");
        const std::array<double, 3> tones = {100.0, 123.0, 88.5};
        for (int i = 0; i < 50; ++i) {
            const double start = 10.0 * (i + 1);
            feed.fold(squelchAt(start, true));
            if (i % 2 == 0) {
                feed.fold(toneAt(start + 0.1, tones[static_cast<size_t>(i / 2) % tones.size()]));
            }
            feed.fold(squelchAt(start + 2.5, false, 2.5));
        }
        clock = 10.0 * 51;
        feed.fold(squelchAt(clock, true));
        feed.fold(toneAt(clock + 0.1, 100.0));
        clock += 0.1;

        // 100 recordings of the tuned channel; the parts of all but the last lie before the log,
        // the last one's cover its newest transmissions.
        std::vector<RecordingSummary> recordings;
        std::map<std::string, RecordingManifest> byJob;
        for (int j = 0; j < kRecordings; ++j) {
            const std::string id = "job_" + std::to_string(j);
            recordings.push_back(testing::recording(id, kTunedHz));
            std::vector<RecordingPart> parts;
            for (int k = 0; k < kPartsEach; ++k) {
                RecordingPart p;
                p.part = k + 1;
                p.file = "part-" + std::to_string(k + 1) + ".wav";
                p.captureID = j + 1 == kRecordings ? "cap_1" : "cap_0";
                const double from = j + 1 == kRecordings ? 10.0 * (31 + k) - 0.5 : 1.0 * k;
                p.startSample = static_cast<uint64_t>(from * kRate);
                p.endSample = static_cast<uint64_t>((from + 3.5) * kRate);
                p.samples = p.endSample - p.startSample;
                parts.push_back(p);
            }
            RecordingManifest manifest = testing::manifestOf(id, parts);
            manifest.uri = "corv://recordings/" + id;
            manifest.frequencyHz = kTunedHz;
            manifest.mode = v1::NFM;
            byJob.emplace(id, manifest);
        }
        s->store(Field::recordings, s->f_.recordings, recordings);
        s->store(Field::manifests, s->f_.manifests, byJob);
        manifests = s->tunedManifests();

        s->f_.spectrum->heldFloor.floorDB = -95.28f;
        Q_EMIT s->f_.spectrum->changed(SpectrumFeed::floorChanged);
        v1::CaptureLevel level;
        level.set_capture_id("cap_1");
        level.set_clipped_samples(12);
        level.set_total_samples(2'400'000);
        level.set_peak_dbfs(-3.5);
        s->f_.captureLevel->level = level;
        Q_EMIT s->f_.captureLevel->changed(CaptureLevelFeed::levelChanged);
        meter();
        h.settle();
    }

    // The next meter message, 50 ms after the last, folded and announced as the feed's stream does.
    // Never inlined, so a profile can collect it alone.
    [[gnu::noinline]] void meter() {
        ++message;
        clock += 0.05;
        v1::TelemetryMsg msg;
        *msg.mutable_time() = sampleAt(clock);
        auto* m = msg.mutable_meter();
        m->set_channel_id("chan_1");
        m->set_power_dbfs(-62.0 + 0.7 * (message % 9));
        m->set_snr_db(20.0 + 0.7 * (message % 9));
        m->set_audio_dbfs(-18.0 - 0.3 * (message % 5));
        m->set_audio_peak_dbfs(-6.0 - 0.2 * (message % 4));
        m->set_freq_error_hz(400.0 + 37.0 * (message % 7));
        m->set_deviation_hz(1800.0 + 90.0 * (message % 6));
        m->set_squelch_open(true);
        ChannelTelemetryFeed& feed = *s->f_.telemetry;
        feed.fold(msg);
        Q_EMIT feed.changed(ChannelTelemetryFeed::logsChanged | ChannelTelemetryFeed::timeChanged |
                            ChannelTelemetryFeed::meterChanged);
        h.settle();
    }

    // The column laid out as if shown, but never on screen: only render() draws it.
    // With the measurements open (/1), six more numbers move with each message.
    std::unique_ptr<InspectorView> column(bool measurementsOpen = false) {
        h.preferences->setBoolean(MeasurementsSection::openKey, measurementsOpen);
        auto view = std::make_unique<InspectorView>(*s);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(kColumnWidth, kColumnHeight);
        view->show();
        QApplication::processEvents();
        return view;
    }
};

// The layouts the message asked for, as the event loop would run them before the next paint.
[[gnu::noinline]] void layOut() {
    QApplication::processEvents();
}

[[gnu::noinline]] void drawInto(QWidget& view, QImage& frame) {
    QPainter p(&frame);
    view.render(&p);
}

// One meter message: the session folds it, every section reads it again and the column is drawn.
void BM_ColumnMeterMessage(benchmark::State& state) {
    InspectorBench b;
    auto view = b.column(state.range(0) != 0);
    QImage frame(view->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        b.meter();
        layOut();
        drawInto(*view, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_ColumnMeterMessage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same column drawn again with nothing changed.
void BM_ColumnRender(benchmark::State& state) {
    InspectorBench b;
    auto view = b.column(state.range(0) != 0);
    QImage frame(view->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        layOut();
        drawInto(*view, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_ColumnRender)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The message and the sections' texts alone, nothing drawn: what the message adds to a draw.
void BM_ColumnMeterMessageNoDraw(benchmark::State& state) {
    InspectorBench b;
    auto view = b.column(state.range(0) != 0);
    for (auto _ : state) {
        b.meter();
        layOut();
    }
}
BENCHMARK(BM_ColumnMeterMessageNoDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The log section read afresh, as a change of the session's fields has it: the merged group, the
// tuned recordings' manifests copied, and the rows. A telemetry message reads only the rows again.
void BM_LogSectionRefresh(benchmark::State& state) {
    InspectorBench b;
    auto view = b.column();
    // The views hold no meta-object of their own: found among the widgets, then cast.
    TransmissionLogView* log = nullptr;
    for (QWidget* w : view->findChildren<QWidget*>()) {
        if ((log = dynamic_cast<TransmissionLogView*>(w)) != nullptr) {
            break;
        }
    }
    for (auto _ : state) {
        log->refresh();
    }
}
BENCHMARK(BM_LogSectionRefresh)->Unit(benchmark::kMicrosecond);

MeterSpec signalSpec() {
    ChannelReading reading;
    v1::Meter m;
    m.set_power_dbfs(-62);
    m.set_squelch_open(true);
    reading.fold(m, 1.0, "chan_1", -85.0, v1::NFM, 12'500);
    return ReadingTexts::signal(reading, 8.0, m, -85.0).meter;
}

// A 72 x 10 track with the ramp fill, the squelch tick and its capsule clip, as the signal row draws it.
void BM_MeterTrack(benchmark::State& state) {
    const MeterSpec spec = signalSpec();
    QImage frame(72, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&frame);
    const QRectF box(0, 0, 72, 10);
    const QColor& needle = Theme::inkSecondary();
    for (auto _ : state) {
        paintMeterTrack(p, box, spec, needle);
    }
    p.end();
    benchmark::DoNotOptimize(frame.constBits());
}
BENCHMARK(BM_MeterTrack)->Unit(benchmark::kMicrosecond);

// The tuning row's track: no fill, a centre tick and the round needle.
void BM_MeterTrackNeedle(benchmark::State& state) {
    const MeterSpec spec{-0.5, 0.5, MeterFill::none(), std::numeric_limits<double>::quiet_NaN(), {0}, -0.04};
    QImage frame(72, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&frame);
    const QRectF box(0, 0, 72, 10);
    const QColor& needle = Theme::inkSecondary();
    for (auto _ : state) {
        paintMeterTrack(p, box, spec, needle);
    }
    p.end();
    benchmark::DoNotOptimize(frame.constBits());
}
BENCHMARK(BM_MeterTrackNeedle)->Unit(benchmark::kMicrosecond);

// A plain fill of the same 72 x 10, on the same painter.
void BM_FillRect72x10(benchmark::State& state) {
    QImage frame(72, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&frame);
    const QRectF box(0, 0, 72, 10);
    const QColor& ink = Theme::border();
    for (auto _ : state) {
        p.fillRect(box, ink);
    }
    p.end();
    benchmark::DoNotOptimize(frame.constBits());
}
BENCHMARK(BM_FillRect72x10)->Unit(benchmark::kMicrosecond);

// Values a reading shows, negative and positive, some rounding to zero.
constexpr std::array<double, 8> kValues = {-7.25, 12.34, -0.04, 3.25, -61.96, 0.0, 99.95, -0.06};

void BM_MeasureFixed(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        std::string text = Measure::fixed(kValues[i++ % kValues.size()], 1);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_MeasureFixed)->Unit(benchmark::kNanosecond);

void BM_FmtFixed(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        std::string text = fmt::format("{:.1f}", kValues[i++ % kValues.size()]);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_FmtFixed)->Unit(benchmark::kNanosecond);

// The signal row's whole tooltip: level, readable level, squelch and the meter against the floor.
void BM_SignalHelp(benchmark::State& state) {
    v1::Meter m;
    m.set_power_dbfs(-62.4);
    m.set_squelch_open(true);
    const std::optional<v1::Meter> meter = m;
    size_t i = 0;
    for (auto _ : state) {
        const double over = 20.0 + kValues[i++ % kValues.size()];
        std::string help = ReadingTexts::signalHelp(over, 8.0, meter, -85.3);
        benchmark::DoNotOptimize(help.data());
    }
}
BENCHMARK(BM_SignalHelp)->Unit(benchmark::kMicrosecond);

template <class WallTimeOf>
[[gnu::noinline]] size_t logRows(const AppSession& s, const TransmissionLog* log,
                                 const std::vector<RecordingManifest>& manifests, const WallTimeOf& wallTime,
                                 bool indexed) {
    LogRows::Inputs in;
    in.log = log;
    in.group = indexed ? LogRows::mergedGroup(kTunedHz, s.fields().bookmarks)
                       : LogRows::mergedGroup(kTunedHz, s.fields().bookmarks.list());
    in.onAirSignal = SignalWord::fair;
    in.timeOnAirSeconds = 1.5;
    in.keptPart = [&manifests](const Transmission& t) { return RecordingParts::keptPartURI(t, manifests); };
    in.wallTime = wallTime;
    in.secondsAgo = [&s](const SampleTime& t) { return s.secondsAgo(LogRows::wire(t)); };
    in.playback = &s.fields().partPlayback;
    auto rows = LogRows::rows(in, 5);
    benchmark::DoNotOptimize(rows.data());
    return rows.size();
}

// The log's rows for a budget of 5: the merged group looked up among 10,000 bookmarks (through the
// store's index by frequency as the section does, or /0 over the whole list), then the on-air row and
// four finished ones, each looked up among 100 recordings of 20 parts.
void BM_LogRows(benchmark::State& state) {
    const bool indexed = state.range(0) != 0;
    InspectorBench b;
    const AppSession& s = *b.s;
    const TransmissionLog* log = s.fields().telemetry->logs.log();
    const std::vector<RecordingManifest>& manifests = b.manifests;
    const auto wallTime = [&s](const SampleTime& t) { return s.wallTime(LogRows::wire(t)); };
    // The store sorts its list once after a change; the column's own reads have done that.
    size_t shown = logRows(s, log, manifests, wallTime, indexed);
    for (auto _ : state) {
        shown = logRows(s, log, manifests, wallTime, indexed);
    }
    state.counters["rows"] = static_cast<double>(shown);
}
BENCHMARK(BM_LogRows)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    corvane::app::testing::useOffscreenPlatform();
    QApplication app(argc, argv);
    corvane::app::Theme::applyTo(app);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
