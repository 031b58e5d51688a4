// Scan and monitor jobs through the job store: refusals at the start, the details and ends of real
// runs on file radios, and the sweep's outcomes over a lease the test drives.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/ScanJobs.hpp"
#include "EngineCore/EngineError.hpp"
#include "JobTestSupport.hpp"
#include "LeaseTestSupport.hpp"

namespace corvane::server::testing {
namespace {

using corvane::v1::JobState;
using namespace std::chrono_literals;

// An allocator that answers what the test hands it.
class HandAllocator final : public engine::CaptureAllocator {
public:
    // Gives the same prepared answer to every request and ignores the job id. Only an exclusive
    // capture request is remembered.
    engine::AllocationResult allocate(const engine::AllocationRequest& request,
                                      const engine::JobID&) override {
        std::lock_guard lock(mutex_);
        if (const auto* exclusive = std::get_if<engine::ExclusiveCaptureRequest>(&request))
            asked = *exclusive;
        return answer;
    }
    // Guards answer and asked, which the test and the running job both touch. Tests take it
    // themselves when they set the answer or read the request.
    std::mutex mutex_;
    // Until a test sets something else, each request is declined.
    engine::AllocationResult answer = engine::Declined{"NO_DEVICE", "nothing"};
    std::optional<engine::ExclusiveCaptureRequest> asked;
};

// Runs a real job store over the allocator fixture. Without a lender, jobs get their radios from
// the fixture's own allocator; with one, the test decides what they are lent.
struct ScanJobFixture : AllocatorFixture {
    explicit ScanJobFixture(std::shared_ptr<engine::CaptureAllocator> lender = nullptr,
                            std::uint32_t fileDwell = 0) {
        JobStoreConfig config;
        config.storeDirectory = dir / "store";
        config.timings = quickTimings();
        // Has to follow the assignment of quickTimings(), which would otherwise overwrite it.
        config.timings.overrule = 3000ms;
        config.allocator = lender ? std::move(lender) : allocator;
        config.fileScanDwellMs = fileDwell;
        config.kinds.scan = startScanJob;
        config.kinds.monitor = startMonitorJob;
        // The configuration is moved into the store, so everything must be set on it before this
        // line.
        jobs = JobStore::create(store, std::move(config));
    }
    // A destructor's body runs before members and bases are destroyed, so jobs are cancelled while
    // the registry, store and allocator they use still exist.
    ~ScanJobFixture() { jobs->cancelAll(); }

    // Passes the bounds through unchecked, so the refusal tests can build impossible ranges with
    // it.
    static corvane::v1::ScanConfig scanOf(std::uint64_t minHz, std::uint64_t maxHz) {
        corvane::v1::ScanConfig config;
        config.mutable_range()->set_min_hz(minHz);
        config.mutable_range()->set_max_hz(maxHz);
        return config;
    }
    static corvane::v1::MonitorConfig monitorOf(std::uint64_t minHz, std::uint64_t maxHz,
                                                std::int64_t durationMs) {
        corvane::v1::MonitorConfig config;
        config.mutable_range()->set_min_hz(minHz);
        config.mutable_range()->set_max_hz(maxHz);
        config.set_duration_ms(durationMs);
        return config;
    }
    // Waits until the job is no longer live and returns its final record. A timeout is a non-fatal
    // failure that prints the status the job was stuck in, and the record returned is then that of
    // an unfinished job.
    corvane::v1::Job ended(const corvane::v1::Job& job, std::chrono::milliseconds timeout = 20s) {
        const auto id = *engine::JobID::fromString(job.job_id());
        EXPECT_TRUE(eventually([&] { return !jobs->jobIsLive(id); }, timeout))
            << jobs->job(id)->status_detail();
        return *jobs->job(id);
    }
    // Needs a job with at least one result URI, so it works for scans; a monitor has none.
    engine::ScanID scanIDOf(const corvane::v1::Job& job) {
        return *engine::ScanID::fromString(job.result_uris(0).substr(std::string("corv://scans/").size()));
    }
    // A file radio at `centre` sampled at `sampleRate`, holding noise and optionally one tone.
    engine::DeviceDescriptor attachFile(const std::string& name, std::uint64_t centre,
                                        std::uint64_t sampleRate) {
        const auto path = writeIQFile(dir / name, sampleRate, centre, 65'536);
        const auto descriptor = registry->attachFileDevice(path, true);
        store->startDeviceMirror();
        return descriptor;
    }

    // A file radio at `centre` holding a tone `offsetHz` from it over white noise 40 dB down, a whole
    // number of cycles long so that its loop has no seam.
    void attachToneInNoise(const std::string& name, std::uint64_t centre, std::uint64_t sampleRate,
                           double offsetHz) {
        // A tenth of a second holds a whole number of cycles as long as the offset is a multiple
        // of 10 Hz: 24,000 Hz gives 2,400 cycles in 240,000 samples.
        const std::size_t samples = sampleRate / 10;
        // The fixed seed gives the same noise in each run, so the number of detections does not
        // vary between runs.
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        std::vector<float> floats(samples * 2);
        for (std::size_t i = 0; i < samples; ++i) {
            const double phase = 2.0 * M_PI * offsetHz * static_cast<double>(i) / static_cast<double>(sampleRate);
            floats[2 * i] = static_cast<float>(0.1 * std::cos(phase)) + noise(random);
            floats[2 * i + 1] = static_cast<float>(0.1 * std::sin(phase)) + noise(random);
        }
        const std::string stem = dir / name;
        {
            // Both streams live in this inner block so that they are flushed and closed before the
            // file is attached below.
            std::ofstream out(stem + ".cf32", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(floats.data()),
                      static_cast<std::streamsize>(floats.size() * sizeof(float)));
            // The raw samples say nothing about themselves; format, rate and centre travel in this
            // JSON file of the same stem.
            std::ofstream sidecar(stem + ".json", std::ios::trunc);
            sidecar << "{\"format\": \"cf32\", \"sample_rate\": " << sampleRate << ", \"center_hz\": " << centre
                    << "}";
            // ASSERT_TRUE works only in a function returning void, so this helper cannot hand back
            // a descriptor as attachFile does.
            ASSERT_TRUE(out && sidecar);
        }
        registry->attachFileDevice(stem + ".cf32", true);
        store->startDeviceMirror();
    }

    // Declared in the derived fixture, so this reference is dropped before the base's registry and
    // store are torn down.
    std::shared_ptr<JobStore> jobs;
};

// The list replaces the single gain as soon as it has an entry, even if that entry asks for
// nothing. LNA at 16 dB is read first; one list entry with automatic off and no level then leaves
// no request at all.
TEST(ScanConfigReading, GainsListWinsOverTheSingleGain) {
    corvane::v1::ScanConfig config;
    config.mutable_gain()->set_element("LNA");
    config.mutable_gain()->set_db(16);
    EXPECT_EQ(scanGainRequests(config),
              (std::vector<engine::GainRequest>{{"LNA", engine::GainValue::db(16)}}));
    auto* off = config.add_gains();
    off->set_element("LNA");
    off->set_auto_(false);
    EXPECT_TRUE(scanGainRequests(config).empty());
    // An element with neither a level nor automatic set is dropped without an error, so of the
    // three entries only MIX remains.
    config.add_gains()->set_element("VGA"); // no value
    auto* automatic = config.add_gains();
    automatic->set_element("MIX");
    automatic->set_auto_(true);
    EXPECT_EQ(scanGainRequests(config),
              (std::vector<engine::GainRequest>{{"MIX", engine::GainValue::automatic()}}));
}

// The third argument is a minimum for file radios only: 300 ms becomes 2,000 while 5,000 stays. A
// tuner keeps its 300. An unset dwell means 250 ms, also when no radio is known.
TEST(ScanConfigReading, DwellAndTheFileScanDwell) {
    engine::DeviceDescriptor file;
    file.driver = "file";
    engine::DeviceDescriptor tuner;
    tuner.driver = "rtlsdr";
    struct Case {
        std::uint32_t asked;
        std::optional<engine::DeviceDescriptor> radio;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {0, tuner, 250}, {300, file, 2000}, {5000, file, 5000}, {300, tuner, 300}, {0, std::nullopt, 250},
    };
    for (const auto& c : cases) {
        corvane::v1::ScanConfig config;
        config.set_dwell_ms(c.asked);
        EXPECT_EQ(scanDwellMs(config, c.radio, 2000), c.expected) << c.asked;
    }
}

// Plain jobs over file radios, with no lender, so allocation and release go through the fixture's
// own allocator.
struct ScanJobTest : ScanJobFixture, ::testing::Test {};

// These errors are thrown by the start call itself, before a job exists, in contrast to the tests
// below where the job starts and then fails.
TEST_F(ScanJobTest, BadConfigsAreRefusedAtTheStartAndLeaveNoJob) {
    // The range is invalid too, so this case also shows that the recurring check comes before the
    // range check.
    auto recurring = scanOf(0, 0);
    recurring.set_recurring("daily");
    // Equal bounds count as empty: max must be strictly above min.
    auto low = scanOf(145'000'000, 145'000'000);
    auto huge = scanOf(1'000'000, 2'000'000'000'000);
    // Each start is wrapped in a function so that it runs later, inside errorOf, which turns the
    // thrown error into a value.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { jobs->startScan(recurring, client()); },
         "a recurring scan needs a job store that survives a restart, which does not exist yet; use once"},
        {[&] { jobs->startScan(low, client()); }, "a scan needs a frequency range with max above min"},
        {[&] { jobs->startScan(corvane::v1::ScanConfig(), client()); },
         "a scan needs a frequency range with max above min"},
        {[&] { jobs->startScan(huge, client()); }, "a frequency above 1000 GHz is beyond every radio here"},
        {[&] { jobs->startMonitor(monitorOf(100, 100, 10), client()); },
         "a monitor needs a frequency range with max above min"},
        {[&] { jobs->startMonitor(monitorOf(100, 200, -1), client()); },
         "a monitor's duration cannot be negative; 0 watches until cancelled"},
        {[&] { jobs->startMonitor(monitorOf(100, 2'000'000'000'000, 10), client()); },
         "a frequency above 1000 GHz is beyond every radio here"},
    };
    for (const auto& [start, message] : cases) {
        const auto error = *errorOf(start);
        EXPECT_EQ(error.code(), "INVALID_ARGUMENT");
        EXPECT_EQ(error.message(), message);
        EXPECT_EQ(error.target(), "");
    }
    EXPECT_TRUE(jobs->snapshot().empty());
}

// The start returns at once with a running job whose scan can already be read. Finding no radio is
// the job's own failure and arrives later.
TEST_F(ScanJobTest, WithoutARadioTheScanFailsNoDeviceAfterStartingWithItsScan) {
    const auto job = jobs->startScan(scanOf(144'000'000, 148'000'000), client());
    EXPECT_EQ(job.state(), corvane::v1::RUNNING);
    EXPECT_EQ(job.status_detail(), "starting");
    ASSERT_EQ(job.result_uris_size(), 1);
    // The pattern is 26 characters of Crockford's base 32, which leaves out I, L, O and U.
    EXPECT_TRUE(std::regex_match(job.result_uris(0), std::regex("corv://scans/scan_[0-9A-HJKMNP-TV-Z]{26}")));
    const auto scan = jobs->scan(scanIDOf(job));
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->started_at_ns(), job.created_at_ns());
    EXPECT_EQ(scan->config().range().max_hz(), 148'000'000u);

    const auto end = ended(job);
    EXPECT_EQ(end.state(), corvane::v1::FAILED);
    EXPECT_EQ(end.status_detail(), "no radio here can tune 144.000 MHz to 148.000 MHz");
    EXPECT_EQ(end.error().code(), "NO_DEVICE");
}

// Text that cannot be parsed as a device id is treated like an unknown device. No radio is
// attached either, so the result also shows that the id is reported before the general lack of
// radios.
TEST_F(ScanJobTest, ADeviceIdThatIsNoIdFailsTheJobNotTheStart) {
    for (bool monitor : {false, true}) {
        corvane::v1::Job job;
        if (monitor) {
            auto config = monitorOf(144'000'000, 144'100'000, 100);
            config.set_device_id("radio1");
            job = jobs->startMonitor(config, client());
        } else {
            // One hertz is the narrowest range the start accepts, so nothing but the device id can
            // be at fault.
            auto config = scanOf(144'000'000, 144'000'001);
            config.set_device_id("radio1");
            job = jobs->startScan(config, client());
        }
        const auto end = ended(job);
        EXPECT_EQ(end.state(), corvane::v1::FAILED);
        EXPECT_EQ(end.status_detail(), "no device with id radio1");
        EXPECT_EQ(end.error().code(), "DEVICE_NOT_FOUND");
    }
}

// The 1.7 MHz range is wider than the 960 kHz step, yet takes one step: a file radio stays at its
// centre, and its 2.4 MHz of samples already hold the whole range.
TEST_F(ScanJobTest, AScanOnAFileRadioSweepsOneStepAndLeavesNoCapture) {
    constexpr std::uint64_t c = 145'000'000;
    attachFile("band", c, 2'400'000);
    // Subscribed before the start. The sweeping status is soon replaced by the final one, so the
    // event stream is the place to find it afterwards.
    auto events = store->events(EventScopeFilter::daemon(), std::nullopt);
    const auto job = jobs->startScan(scanOf(c - 800'000, c + 900'000), client());
    const auto end = ended(job);
    EXPECT_EQ(end.state(), corvane::v1::COMPLETED) << end.status_detail();
    EXPECT_TRUE(std::regex_match(end.status_detail(), std::regex("[0-9]+ found in 1 step")))
        << end.status_detail();

    std::vector<std::string> details;
    for (const auto& event : jobEvents(drain(events)))
        details.push_back(event.job().status_detail());
    EXPECT_NE(std::find(details.begin(), details.end(), "sweeping 1 step"), details.end());

    const auto scan = *jobs->scan(scanIDOf(job));
    EXPECT_EQ(scan.config().step_hz(), 960'000u);
    // 2,400,000 / 1,024 = 2,343.75, rounded to the nearest hertz.
    EXPECT_EQ(scan.resolution_hz(), 2'344u);
    // A scan stores one noise floor for each finished step.
    EXPECT_EQ(scan.noise_floor_size(), 1);
    EXPECT_GT(scan.completed_at_ns(), 0);
    EXPECT_EQ(scan.covered().min_hz(), c - 800'000);
    EXPECT_EQ(scan.covered().max_hz(), c + 900'000);
    // No capture may remain open once the job has ended; one left behind would keep the radio
    // occupied.
    EXPECT_EQ(captureCount(), 0u);
}

// The band is 150 kHz wide and lies off the centre but within the file's samples. The carrier
// count is left open, and only the wording and the one second of watching are fixed.
TEST_F(ScanJobTest, AMonitorOnAFileRadioWatchesAndEnds) {
    constexpr std::uint64_t c = 145'000'000;
    attachFile("watch", c, 2'400'000);
    auto events = store->events(EventScopeFilter::daemon(), std::nullopt);
    const auto job = jobs->startMonitor(monitorOf(c + 240'000, c + 390'000, 1000), client());
    // A monitor produces no stored result, so its outcome is in the status text.
    EXPECT_TRUE(job.result_uris().empty());
    const auto end = ended(job);
    EXPECT_EQ(end.state(), corvane::v1::COMPLETED);
    EXPECT_TRUE(std::regex_match(end.status_detail(), std::regex("watched 1 s, [0-9]+ carriers?")))
        << end.status_detail();
    std::vector<std::string> details;
    for (const auto& event : jobEvents(drain(events)))
        details.push_back(event.job().status_detail());
    EXPECT_NE(std::find(details.begin(), details.end(), "watching 145.240 MHz-145.390 MHz"), details.end());
    EXPECT_EQ(captureCount(), 0u);
}

// The tone sits 24 kHz above the recording's centre, where a tuner's own DC spike would be: a
// recording has no such spike, and a file radio cannot tune away from its centre to look there.
TEST_F(ScanJobTest, AFileRadioIsWatchedAndSweptAtItsCentre) {
    constexpr std::uint64_t c = 145'000'000;
    constexpr std::uint64_t tone = c + 24'000;
    attachToneInNoise("centre", c, 2'400'000, 24'000.0);

    // The monitor has to finish before the scan starts, and the capture count in between shows
    // that the one radio is free again.
    const auto watched = ended(jobs->startMonitor(monitorOf(c - 100'000, c + 100'000, 1000), client()));
    EXPECT_EQ(watched.state(), corvane::v1::COMPLETED) << watched.status_detail();
    EXPECT_EQ(watched.status_detail(), "watched 1 s, 1 carrier");
    EXPECT_EQ(captureCount(), 0u);

    const auto job = jobs->startScan(scanOf(c - 400'000, c + 400'000), client());
    const auto swept = ended(job);
    EXPECT_EQ(swept.state(), corvane::v1::COMPLETED) << swept.status_detail();
    const auto scan = *jobs->scan(scanIDOf(job));
    // Fatal, because the next line reads detection 0.
    ASSERT_EQ(scan.detections_size(), 1) << swept.status_detail();
    // The tolerance is about two bins of 2,344 Hz, yet far below 24 kHz, so a detection at the
    // centre itself would not pass.
    EXPECT_NEAR(static_cast<double>(scan.detections(0).center_hz()), static_cast<double>(tone), 5'000.0);
    EXPECT_EQ(scan.covered().min_hz(), c - 400'000);
    EXPECT_EQ(scan.covered().max_hz(), c + 400'000);
    EXPECT_EQ(captureCount(), 0u);
}

// The band lies within the file's 2.4 MHz, so its 1 MHz width is the reason for refusal. This
// surfaces in the job and not at the start, and the capture must be closed on that path as well.
TEST_F(ScanJobTest, AMonitorBandTooWideFailsAndGivesTheRadioBack) {
    attachFile("wide", 100'000'000, 2'400'000);
    const auto end = ended(jobs->startMonitor(monitorOf(100'240'000, 101'240'000, 1000), client()));
    EXPECT_EQ(end.state(), corvane::v1::FAILED);
    EXPECT_EQ(end.status_detail(),
              "band 1.000 MHz wide is too wide to watch in one capture; use corv scan, which sweeps");
    EXPECT_EQ(end.error().code(), "INVALID_ARGUMENT");
    EXPECT_EQ(captureCount(), 0u);
}

// A duration of 0 has no end of its own, so cancelling is what finishes this job.
TEST_F(ScanJobTest, AMonitorUntilCancelledEndsCancelledWithItsCount) {
    attachFile("forever", 100'000'000, 2'400'000);
    const auto job = jobs->startMonitor(monitorOf(100'240'000, 100'390'000, 0), client());
    const auto id = *engine::JobID::fromString(job.job_id());
    // Cancelling earlier could hit the job while it is still starting, when there is no watching
    // time or carrier count to report.
    ASSERT_TRUE(eventually([&] { return jobs->job(id)->status_detail().starts_with("watching"); }, 20s));
    // The record that cancel returns is already in its final state, so no further wait is needed.
    const auto end = *jobs->cancel(id);
    EXPECT_EQ(end.state(), corvane::v1::CANCELLED);
    EXPECT_TRUE(std::regex_match(end.status_detail(), std::regex("stopped after [0-9]+ s, [0-9]+ carriers?")))
        << end.status_detail();
    EXPECT_EQ(captureCount(), 0u);
}

// ---- Over a lease the test drives ----

struct HandLender {
    // Kept in a base of its own because bases are constructed in the order listed: the lender must
    // exist before ScanJobFixture is built with it, and a member of DrivenScan would come too
    // late.
    std::shared_ptr<HandAllocator> lender = std::make_shared<HandAllocator>();
};

// The base order matters here: HandLender has to stay ahead of ScanJobFixture.
struct DrivenScan : HandLender, ScanJobFixture, ::testing::Test {
    DrivenScan() : ScanJobFixture(lender) {}

    // A lease on a real capture of a tuner (so the session knows its radio) whose rows the test writes.
    std::shared_ptr<HandLease> leaseOnTuner(TunedRadio::Shape shape = {}) {
        const auto radio = attachTuned("tuner", std::move(shape)).first;
        // The capture is real so that its id leads back to the tuner and its limits; the rows
        // themselves come from the hand lease.
        const auto id = openCapture(radio, 145'000'000, 2'400'000);
        auto lease = std::make_shared<HandLease>(2'400'000, id);
        lease->ladder().grantRate = 10.0;
        // The lease is captured as a raw pointer because it owns this function, and a shared
        // pointer would keep it alive in a cycle. The base is shared so that copies of the
        // function, as some tests take, go on counting from the same value.
        lease->onRetune = [raw = lease.get(), base = std::make_shared<std::uint64_t>(0)](std::uint64_t centre,
                                                                                         int) {
            *base += 10'000'000;
            // Two empty rows per retune, at ever higher positions: 11,000,000 and 11,001,000 after
            // the first, 21,000,000 and 21,001,000 after the second. A step thus gets fresh rows
            // for its own centre, without any carrier to find.
            for (int k = 0; k < 2; ++k)
                raw->ladder().write(bandRow(1024, centre, 2'400'000, {}), *base + 1'000'000 + k * 1000,
                                    centre, 2'400'000);
        };
        std::lock_guard lock(lender->mutex_);
        lender->answer = std::shared_ptr<engine::CaptureLease>(lease);
        return lease;
    }
    // The 100 ms dwell, below the default of 250, keeps sweeps of many steps short.
    corvane::v1::ScanConfig scanAt(std::uint64_t minHz, std::uint64_t maxHz) {
        auto config = scanOf(minHz, maxHz);
        config.set_dwell_ms(100);
        return config;
    }
};

TEST_F(DrivenScan, ACancelInTheThirdOfTenStepsSaysWhereItStopped) {
    const auto lease = leaseOnTuner();
    // Copies the row-writing function before it is replaced, so the replacement can call the
    // original and not itself.
    const auto feed = lease->onRetune;
    // Declared outside the callback so that the thread outlives it; the jthread joins when the
    // test ends.
    std::jthread canceller;
    lease->onRetune = [&, feed](std::uint64_t centre, int retune) {
        // Retunes are counted from 1, so this is the third step. It gets no rows and cannot
        // finish, which holds the job there until the cancel arrives.
        if (retune == 3) {
            // Cancel returns an ended job, so calling it from inside the job's own retune would
            // wait on itself; it runs on another thread. The job's id is not at hand here, hence
            // the walk through the snapshot.
            canceller = std::jthread([&] {
                for (const auto& job : jobs->snapshot())
                    jobs->cancel(*engine::JobID::fromString(job.job_id()));
            });
            return;
        }
        feed(centre, retune);
    };
    const auto end = ended(jobs->startScan(scanAt(140'000'000, 147'500'000), client()));
    EXPECT_EQ(end.state(), corvane::v1::CANCELLED);
    EXPECT_EQ(end.status_detail(), "stopped in step 3 of 10, 0 found");
    // Checked on each way out of a scan: the lease is given back exactly once.
    EXPECT_EQ(lease->releases.load(), 1);
}

// The fourth retune throws, so three steps are complete. The status joins the radio's message to
// the counts, the error code is kept, and the three noise floors already measured stay readable in
// the stored scan.
TEST_F(DrivenScan, ARetuneFailureAfterThreeStepsFailsWithTheCountsAndStoresWhatItHad) {
    const auto lease = leaseOnTuner();
    const auto feed = lease->onRetune;
    lease->onRetune = [feed](std::uint64_t centre, int retune) {
        if (retune == 4)
            throw engine::EngineError::deviceIO("the radio stopped answering");
        feed(centre, retune);
    };
    const auto job = jobs->startScan(scanAt(140'000'000, 147'500'000), client());
    const auto end = ended(job);
    EXPECT_EQ(end.state(), corvane::v1::FAILED);
    EXPECT_EQ(end.status_detail(), "the radio stopped answering after 3 of 10 steps, 0 found");
    EXPECT_EQ(end.error().code(), "DEVICE_IO");
    EXPECT_EQ(jobs->scan(scanIDOf(job))->noise_floor_size(), 3);
    EXPECT_EQ(lease->releases.load(), 1);
}

TEST_F(DrivenScan, AClippedPlanSaysSoWhenComplete) {
    // The returned lease can be ignored, as the lender's answer keeps it alive.
    leaseOnTuner();
    // Part of the range lies beyond the tuner's reach. The scan covers the rest and counts as
    // completed, with the clipping told only in the status text.
    const auto end = ended(jobs->startScan(scanAt(1'765'000'000, 1'769'000'000), client()));
    EXPECT_EQ(end.state(), corvane::v1::COMPLETED);
    EXPECT_TRUE(std::regex_match(end.status_detail(),
                                 std::regex("0 found in [0-9]+ steps, clipped to what the radio can tune")))
        << end.status_detail();
}

TEST_F(DrivenScan, GainRequestsReachTheAllocatorAndAPinFailureEndsTheJob) {
    const auto lease = leaseOnTuner();
    // Set before the start, so the lease already fails when the job first tries to apply the gain.
    // The job adds its own prefix to the message but passes the code on unchanged.
    lease->failure = engine::EngineError::gainElementUnknown("tuner", "cap");
    auto config = scanAt(144'000'000, 145'000'000);
    config.mutable_gain()->set_element("tuner");
    config.mutable_gain()->set_db(20);
    config.set_take_over(true);
    const auto end = ended(jobs->startScan(config, client()));
    EXPECT_EQ(end.state(), corvane::v1::FAILED);
    EXPECT_EQ(end.status_detail(), "the gain asked for could not be set: " + lease->failure->message());
    EXPECT_EQ(end.error().code(), "GAIN_ELEMENT_UNKNOWN");
    EXPECT_EQ(lease->releases.load(), 1);
    // The job has ended, but the request was recorded under this lock, so it is read under it too.
    std::lock_guard lock(lender->mutex_);
    ASSERT_TRUE(lender->asked);
    EXPECT_TRUE(lender->asked->takeOver);
    EXPECT_EQ(lender->asked->gains, (std::vector<engine::GainRequest>{{"tuner", engine::GainValue::db(20)}}));
}

TEST_F(DrivenScan, ARangeInTheCentreBandIsABlindSpot) {
    // This tuner can sit at 145 MHz and nowhere else, so the centre cannot be moved aside. The
    // range reaches only 50 kHz to either side, entirely within the 120 kHz that is not searched.
    const auto lease = leaseOnTuner(onlyAt(145'000'000));
    const auto end = ended(jobs->startScan(scanAt(144'950'000, 145'050'000), client()));
    EXPECT_EQ(end.state(), corvane::v1::FAILED);
    EXPECT_EQ(end.status_detail(),
              "all of that range sits within 120.000 kHz of 145.000 MHz, where this radio's own "
              "DC spike is; a scan does not look there");
    EXPECT_EQ(end.error().code(), "BLIND_SPOT");
    EXPECT_EQ(lease->releases.load(), 1);
}

TEST_F(DrivenScan, ARadioTheSessionDoesNotKnowCannotTuneAnything) {
    // Built without a capture id, so nothing leads from the lease to a radio and its tuning
    // limits. The job then treats no frequency as reachable, and still has to return the lease.
    auto lease = std::make_shared<HandLease>(2'400'000);
    {
        std::lock_guard lock(lender->mutex_);
        lender->answer = std::shared_ptr<engine::CaptureLease>(lease);
    }
    const auto end = ended(jobs->startScan(scanAt(144'000'000, 145'000'000), client()));
    EXPECT_EQ(end.status_detail(), "this radio cannot tune any of that range");
    EXPECT_EQ(end.error().code(), "FREQ_OUT_OF_RANGE");
    EXPECT_EQ(lease->releases.load(), 1);
}

TEST_F(DrivenScan, ALeaseOfAnotherKindIsNoRadio) {
    {
        std::lock_guard lock(lender->mutex_);
        // A null pointer is enough, since the kind of lease held in the answer is what makes the
        // job turn it down. It reports the same code as when no radio is found.
        lender->answer = std::shared_ptr<engine::ChannelLease>();
    }
    const auto end = ended(jobs->startScan(scanAt(144'000'000, 145'000'000), client()));
    EXPECT_EQ(end.status_detail(), "no radio could be allocated");
    EXPECT_EQ(end.error().code(), "NO_DEVICE");
}

} // namespace
} // namespace corvane::server::testing
