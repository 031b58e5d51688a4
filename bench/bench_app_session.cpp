// The app session's own costs on one core, on a manual queue and a link that is never dialled: one
// offset event through the mirror reconciliation and every follower, a drag tune inside the capture
// beside a bare offset write, the derived reads a frame of the window makes, the sidebar's search index, and one line of the app log beside the two
// write(2) calls it makes.
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "CorvaneClient/Plan/SidebarIndex.hpp"
#include "CorvaneClient/Text/LogLine.hpp"
#include "Session/AppLog.hpp"
#include "SessionHarness.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace corvane::app;
namespace v1 = corvane::v1;

constexpr int kCaptures = 4;
constexpr int kChannelsPerCapture = 4;
constexpr int kJobs = 64;
constexpr int kBookmarks = 2000;
constexpr uint64_t kFirstCentreHz = 446'100'000;
constexpr int64_t kOffsets[2] = {-93'750, -81'250};

std::string scratchDirectory(const std::string& what) {
    const auto dir = std::filesystem::temp_directory_path() / ("bench-app-" + what + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

// One radio with 4 captures, 4 channels and a sink on each, and 64 record jobs spread over them.
v1::GetStateResponse busySnapshot() {
    v1::GetStateResponse s;
    s.set_event_seq(100);
    s.mutable_daemon()->set_version("0.2.0+bench");
    auto* d = s.add_devices();
    d->set_device_id("dev_0");
    d->set_state(v1::IN_USE);
    auto* range = d->add_tuning_ranges();
    range->set_min_hz(24'000'000);
    range->set_max_hz(1'766'000'000);
    for (int c = 0; c < kCaptures; ++c) {
        auto* cap = s.add_captures();
        cap->set_capture_id("cap_" + std::to_string(c));
        cap->set_device_id("dev_0");
        cap->set_center_hz(kFirstCentreHz + static_cast<uint64_t>(c) * 2'000'000);
        cap->set_sample_rate(960'000);
        cap->set_state(v1::CAPTURE_ACTIVE);
        for (int k = 0; k < kChannelsPerCapture; ++k) {
            const int n = c * kChannelsPerCapture + k;
            auto* ch = s.add_channels();
            ch->set_channel_id("chan_" + std::to_string(n));
            ch->set_capture_id(cap->capture_id());
            ch->set_offset_hz(k == 0 ? kOffsets[0] : -300'000 + 150'000 * k);
            ch->set_mode(v1::NFM);
            ch->set_bandwidth_hz(12'500);
            ch->set_state(v1::CHANNEL_ACTIVE);
            auto* sink = s.add_sinks();
            sink->set_sink_id("sink_" + std::to_string(n));
            sink->set_channel_id(ch->channel_id());
            sink->mutable_system_audio();
        }
    }
    for (int j = 0; j < kJobs; ++j) {
        auto* job = s.add_jobs();
        job->set_job_id("job_" + std::to_string(j));
        job->set_state(v1::RUNNING);
        job->mutable_created_by()->set_client_id("corv_other");
        job->mutable_record()->set_channel_id("chan_" + std::to_string(j % (kCaptures * kChannelsPerCapture)));
        job->add_result_uris("corvane://recordings/rec_" + std::to_string(j));
    }
    return s;
}

// The window holding cap_0 and chan_0 on a live link, as it is once adopted.
struct BusySession {
    corvane::app::testing::SessionHarness h;
    corvane::app::testing::OpenSession& s = h.open();
    MirrorState state{busySnapshot()};

    BusySession() {
        s.f_.daemon = DaemonConnection::open(scratchDirectory("socket") + "/corvaned.sock", ClientIdentity::app());
        s.store(Field::adopted, s.f_.adopted, true);
        h.hold(s, "cap_0", "chan_0");
        s.reconcile(state, MirrorConnection::live(), 1);
        // Going live lists the recordings once; that listing is not the event's work.
        h.queue->runUntil([this] { return !s.fields().recordingsLoad || s.fields().recordingsLoad->done(); },
                          std::chrono::seconds(20));
        h.settle();
    }
    ~BusySession() { s.stop(); }

    // The lines of the followers, without the telemetry feed's note of each retune, which every
    // offset change earns.
    std::vector<std::string> followerLines() const {
        std::vector<std::string> out;
        for (auto& line : h.log->lines()) {
            if (!line.starts_with("telemetry: retuned to ")) {
                out.push_back(line);
            }
        }
        return out;
    }
};

void BM_OffsetEventThroughTheFollowers(benchmark::State& bench) {
    BusySession b;
    v1::Event event;
    event.mutable_caused_by()->set_client_id(b.s.selfClientID());
    event.mutable_caused_by()->set_kind("app");
    *event.mutable_channel() = *b.state.channel("chan_0");
    const size_t linesBefore = b.followerLines().size();
    int64_t n = 0;
    for (auto _ : bench) {
        event.set_seq(b.state.seq + 1);
        event.mutable_channel()->set_offset_hz(kOffsets[++n % 2]);
        b.state.apply(event);
        b.s.reconcile(b.state, MirrorConnection::live(), 1);
        benchmark::DoNotOptimize(b.h.settle());
    }
    // A follower that logs or starts work on every event would measure that work instead.
    if (const auto lines = b.followerLines(); lines.size() != linesBefore) {
        bench.SkipWithError(("the followers logged: " + lines.back()).c_str());
    }
}
BENCHMARK(BM_OffsetEventThroughTheFollowers)->Unit(benchmark::kMicrosecond);

// A writer whose call takes every batch and drops it; its tick is slow enough that the benchmark's
// core is not shared with it in any way that counts.
std::shared_ptr<WriteCoalescer> droppingWriter() {
    return WriteCoalescer::make(std::chrono::milliseconds(50), [](const auto& producer, std::stop_token) {
        producer([](const v1::ParamWrite&) { return true; });
        return v1::WriteSummary();
    });
}

// A drag inside the held capture: the offset write, the requested frequency and the band follow,
// with the queue run as the GUI thread would after each event. Its peer is the bare write below.
void BM_DragTuneInsideTheCapture(benchmark::State& bench) {
    BusySession b;
    b.s.f_.writes = droppingWriter();
    // The harness keeps every announcement for the tests to read, a list that grows with each
    // step; the app's views only read the fields they are told changed.
    QObject::disconnect(&b.s, &AppSession::changed, nullptr, nullptr);
    const uint64_t centre = b.state.capture("cap_0")->center_hz();
    int64_t n = 0;
    for (auto _ : bench) {
        b.s.tune(static_cast<uint64_t>(static_cast<int64_t>(centre) + kOffsets[++n % 2]), true);
        b.h.queue->runQueued();
    }
    if (b.s.f_.retunes.centreInFlight()) {
        bench.SkipWithError("a drag inside the capture moved the centre");
    }
    b.s.f_.writes->stop();
}
BENCHMARK(BM_DragTuneInsideTheCapture)->Unit(benchmark::kMicrosecond);

// The same offsets straight into the writer.
void BM_BareOffsetWrite(benchmark::State& bench) {
    const auto writes = droppingWriter();
    int64_t n = 0;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(writes->offsetHz(kOffsets[++n % 2], "chan_0"));
    }
    writes->stop();
}
BENCHMARK(BM_BareOffsetWrite)->Unit(benchmark::kMicrosecond);


// 2,000 bookmarks over the capture, one at the tuned frequency.
void fillBookmarks(corvane::app::testing::OpenSession& s, const std::string& dir) {
    BookmarkStore store(dir + "/bookmarks.json");
    store.load();
    const uint64_t tuned = kFirstCentreHz + static_cast<uint64_t>(kOffsets[0]);
    for (int i = 0; i < kBookmarks; ++i) {
        const uint64_t hz = i == 0 ? tuned : kFirstCentreHz - 480'000 + static_cast<uint64_t>(i) * 6'250 * 3;
        const auto made = store.add("Memory " + std::to_string(i), hz, v1::NFM, 12'500);
        if (i == 0) {
            store.setTone(made.ID, "88.5");
        }
    }
    s.store(Field::bookmarks, s.f_.bookmarks, store);
}

void BM_FrameDerivedReads(benchmark::State& bench) {
    BusySession b;
    fillBookmarks(b.s, scratchDirectory("frame"));
    const AppSession& s = b.s;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(s.channel());
        benchmark::DoNotOptimize(s.capture());
        benchmark::DoNotOptimize(s.tunedHz());
        benchmark::DoNotOptimize(s.device());
        benchmark::DoNotOptimize(s.sink());
        benchmark::DoNotOptimize(s.audioElsewhere());
        benchmark::DoNotOptimize(s.isMuted());
        benchmark::DoNotOptimize(s.displayHz());
        benchmark::DoNotOptimize(s.channelReading());
        benchmark::DoNotOptimize(s.heardTone());
        benchmark::DoNotOptimize(s.timeOnAirSeconds());
        benchmark::DoNotOptimize(s.onAirEntry());
        benchmark::DoNotOptimize(s.channelFloorDB());
        benchmark::DoNotOptimize(s.squelchOverNoiseDB());
        benchmark::DoNotOptimize(s.radioRanges());
        benchmark::DoNotOptimize(s.tunableBands());
        const auto row = s.tunedRow();
        benchmark::DoNotOptimize(s.band());
        if (row) {
            benchmark::DoNotOptimize(s.isExpanded(*row));
        }
        benchmark::DoNotOptimize(s.bookmarkModified());
        benchmark::DoNotOptimize(s.visibleRange());
        benchmark::DoNotOptimize(s.railRange());
        benchmark::DoNotOptimize(s.railThumb());
        benchmark::DoNotOptimize(s.edgeMarkerWords());
        benchmark::DoNotOptimize(s.canZoomIn());
        benchmark::DoNotOptimize(s.canZoomOut());
        benchmark::DoNotOptimize(s.emptyUnreachable());
        benchmark::DoNotOptimize(s.emptyWords());
    }
}
BENCHMARK(BM_FrameDerivedReads)->Unit(benchmark::kMicrosecond);

// The sidebar's rows and 2,000 bookmarks indexed, then one typed query matched.
void BM_SidebarIndexBuildAndMatch(benchmark::State& bench) {
    BusySession b;
    fillBookmarks(b.s, scratchDirectory("sidebar"));
    const std::vector<Bookmark> bookmarks = b.s.fields().bookmarks.list();
    const auto ranges = b.s.radioRanges();
    const auto tuned = b.s.tunedHz();
    for (auto _ : bench) {
        SidebarIndex index(b.s.fields().sidebarRows, bookmarks, tuned, ranges);
        benchmark::DoNotOptimize(index.matches("memory 1"));
    }
}
BENCHMARK(BM_SidebarIndexBuildAndMatch)->Unit(benchmark::kMicrosecond);

const std::string kCategory = "session";
const std::string kMessage = "adopted capture cap_01JBENCH at 446100000 Hz, 960000 S/s, channel chan_01JBENCH";

// One line of the app log: to its file and to standard error (here /dev/null), the journal left out.
void BM_AppLogLine(benchmark::State& bench) {
    const std::string dir = scratchDirectory("log");
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    {
        AppLog log(dir + "/app.log", AppLog::Outputs{devNull, false});
        for (auto _ : bench) {
            log.log(kCategory, kMessage);
        }
    }
    ::close(devNull);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AppLogLine)->Unit(benchmark::kMicrosecond);

// What the log line costs at least: the same bytes written twice, to a file opened as the log
// opens its own and to /dev/null.
void BM_TwoWritesOfTheLine(benchmark::State& bench) {
    const std::string dir = scratchDirectory("writes");
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int file = ::open((dir + "/app.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    const std::string line = logLine(std::chrono::system_clock::now(), kCategory, kMessage);
    for (auto _ : bench) {
        benchmark::DoNotOptimize(::write(file, line.data(), line.size()));
        benchmark::DoNotOptimize(::write(devNull, line.data(), line.size()));
    }
    ::close(file);
    ::close(devNull);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TwoWritesOfTheLine)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
