// The recordings library's models against what the real daemon writes: a gated recording of the demo
// recording's CTCSS voice, made through the app's daemon link while corv, in another terminal,
// bookmarks and lists it.
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/MirrorState.hpp"
#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "CorvaneClient/Recordings/RecordingLibrary.hpp"
#include "DaemonProcess.hpp"
#include "TestEnvironment.hpp"
#include "TestProcess.hpp"

#include <date/tz.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using corvane::testing::TestProcess;
using corvane::tools::testing::DaemonProcess;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, not an error, so it reaches run()'s
// caller as empty output.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Holds a scripted daemon, the app's link to it and helpers that act as the other terminal. The
// link and the children started by run() work with the same daemon, so what one side writes the
// other can read back.
class RecordingsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves daemon_ and conn_ null and script_ empty, and gtest still calls
        // TearDown, which has to cope with that.
        const auto program = DaemonProcess::program();
        if (!program)
            GTEST_SKIP() << "no corvaned in the build tree";
        stage_ = std::filesystem::path(*program).parent_path().string();
        // The scripted speech engine replays these lines, one an over.
        script_ = std::filesystem::temp_directory_path() / ("corv-speech-script-" + std::to_string(::getpid()));
        // The temporary stream closes at the end of this statement, so the seven lines are on disk
        // before the daemon starts. script() later reads them back as the expected text.
        std::ofstream(script_) << "demo ctcss one\nsecond over here\nthird\nfourth\nfifth\nsixth\nseventh\n";
        ::setenv("CORVDEC_SPEECH_SCRIPT", script_.c_str(), 1);
        daemon_ = std::make_unique<DaemonProcess>(*program);
        conn_ = DaemonConnection::open(daemon_->socketPath(), ClientIdentity::app());
        const std::string stem = daemon_->dir() + "/demo";
        std::string out;
        ASSERT_EQ(run({"/usr/bin/python3", CORVANE_MAKE_DEMO_IQ, "--seconds", "10", "--out", stem}, &out), 0) << out;
        ASSERT_EQ(run({"/usr/bin/python3", CORVANE_DEMO_CLIENT, "--socket", daemon_->socketPath(),
                       "--recording", stem + ".cf32", "setup"},
                      &out, 240s, {std::string("CORVANE_DEMO_BUILD=") + CORVANE_BUILD_DIR}),
                  0)
            << out;
    }
    void TearDown() override {
        ::unsetenv("CORVDEC_SPEECH_SCRIPT");
        // With an error_code, remove does not throw for an absent file or an empty path, so the
        // daemon's output still gets printed after a failure.
        std::error_code ignored;
        std::filesystem::remove(script_, ignored);
        if (HasFailure() && daemon_)
            std::cerr << "---- daemon output ----\n" << daemon_->output();
    }

    // Runs a program to its end and returns the status from wait(). Output goes to a numbered file
    // in the daemon's directory, not a pipe, so a child that prints a lot cannot stall on a full
    // pipe. The file is read after the child has been waited for.
    int run(const std::vector<std::string>& args, std::string* out = nullptr, std::chrono::milliseconds limit = 60s,
            const std::vector<std::string>& extraEnv = {}) {
        const std::string path = daemon_->dir() + "/out-" + std::to_string(runs_++);
        corvane::testing::ChildStreams streams;
        streams.inputFromNull = true;
        streams.output = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int status = -1;
        {
            std::vector<std::string> env = corvane::testing::pythonStubsEnvironment();
            // These names go out before the daemon's own values come in: with a name listed twice,
            // getenv commonly returns the first. A HOME or CORVANE_SOCKET left over from the
            // caller could then send corv to other bookmarks or another daemon.
            std::erase_if(env, [](const std::string& e) {
                return e.starts_with("HOME=") || e.starts_with("XDG_") || e.starts_with("CORVANE_SOCKET=") ||
                       e.starts_with("LC_ALL=");
            });
            for (const auto& e : daemon_->environment())
                env.push_back(e);
            env.push_back("LC_ALL=C");
            env.insert(env.end(), extraEnv.begin(), extraEnv.end());
            TestProcess child(args, env, streams);
            ::close(streams.output);
            status = child.wait(limit);
        }
        if (out != nullptr)
            *out = fileText(path);
        return status;
    }
    std::string corv(std::vector<std::string> args) {
        args.insert(args.begin(), stage_ + "/corv");
        std::string out;
        EXPECT_EQ(run(args, &out), 0) << out;
        return out;
    }
    std::string shell(const std::string& command) {
        std::string out;
        EXPECT_EQ(run({"/bin/sh", "-c", command}, &out), 0) << command << "\n" << out;
        return out;
    }

    // Callers name Resp because it cannot be deduced; the other types follow from the arguments.
    // The deadline turns an unanswered call into a failed status after 30 seconds. A failed call
    // still returns a default Resp, so check the content before building on it, as the test does
    // with job_id.
    template <class Resp, class Stub, class Req, class Call> Resp call(Stub& stub, const Req& req, Call method) {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + 30s);
        Resp out;
        const grpc::Status status = (stub.*method)(&context, req, &out);
        EXPECT_TRUE(status.ok()) << status.error_message();
        return out;
    }
    template <class Resp, class Req, class Call> Resp jobsCall(const Req& req, Call method) {
        return call<Resp>(conn_->jobs(), req, method);
    }
    template <class Resp, class Req, class Call> Resp resourcesCall(const Req& req, Call method) {
        return call<Resp>(conn_->resources(), req, method);
    }
    std::vector<v1::Job> listJobs() {
        const auto r = jobsCall<v1::ListJobsResponse>(v1::ListJobsRequest(), &v1::Jobs::Stub::ListJobs);
        return {r.jobs().begin(), r.jobs().end()};
    }
    std::vector<RecordingSummary> listRecordings() {
        v1::ListResourcesRequest request;
        request.set_kind(v1::RECORDING);
        const auto r = resourcesCall<v1::ListResourcesResponse>(request, &v1::Resources::Stub::ListResources);
        std::vector<RecordingSummary> out;
        for (const auto& resource : r.resources())
            out.push_back(RecordingSummary::from(resource));
        return out;
    }
    MirrorState mirror() {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + 30s);
        v1::GetStateResponse state;
        EXPECT_TRUE(conn_->control().GetState(&context, v1::GetStateRequest(), &state).ok());
        return MirrorState(state);
    }
    // Works out the bookmarks path from the daemon's environment, not the test's own. run() gives
    // corv the same variables, so both come to the same file.
    std::vector<Bookmark> bookmarks() {
        std::map<std::string, std::string> env;
        for (const auto& e : daemon_->environment()) {
            const size_t eq = e.find('=');
            env[e.substr(0, eq)] = e.substr(eq + 1);
        }
        BookmarkStore store(BookmarkStore::defaultPath(env));
        store.load();
        return store.list();
    }

    std::vector<std::string> script() const {
        std::vector<std::string> lines;
        std::ifstream in(script_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::filesystem::path script_;
    std::string stage_;
    std::unique_ptr<DaemonProcess> daemon_;
    // Declared after daemon_, so it is destroyed first: the fixture lets go of its link before the
    // daemon object goes.
    std::shared_ptr<DaemonConnection> conn_;
    int runs_ = 0;
};

// Follows one recording from start to subtitles: live views, cancel, manifest against jq, sound
// against sox, then speech lines against the script. Each stage uses what earlier ones left behind
// (job id, path, manifest, summary), so checks that guard later use are ASSERTs.
TEST_F(RecordingsE2E, ARecordingOfTheDemoReadsBackAsCorvShowsIt) {
    corv({"bookmarks", "add", "446.1625", "--name", "Demo CTCSS", "--mode", "NFM"});
    const auto* zone = date::locate_zone("Etc/UTC");
    const Calendar calendar{zone};

    v1::StartJobRequest start;
    *start.mutable_record() = Recordings::config(446162500, v1::NFM, 12500, -38);
    const v1::Job job = jobsCall<v1::Job>(start, &v1::Jobs::Stub::StartJob);
    ASSERT_FALSE(job.job_id().empty());
    const std::string uri = "corv://recordings/" + job.job_id();
    EXPECT_NE(corv({"recordings"}).find(job.job_id()), std::string::npos);

    // While it runs: its channel is first, running and named by the bookmark; the status line and the
    // retune warning name it.
    std::this_thread::sleep_for(2s);
    // Not const, because the wait after the cancel refreshes this list and the day rows further
    // down use the refreshed one.
    auto jobs = listJobs();
    auto channels = Recordings::channels(listRecordings(), bookmarks(), jobs);
    ASSERT_FALSE(channels.empty());
    EXPECT_EQ(channels[0].frequencyHz, 446162500u);
    EXPECT_TRUE(channels[0].running);
    EXPECT_EQ(channels[0].title(), "Demo CTCSS");
    const auto running = Recordings::activeJob(jobs, 446162500, v1::NFM);
    ASSERT_TRUE(running);
    const std::string status = Recordings::statusLine(*running, nullptr, zone);
    EXPECT_TRUE(std::regex_match(status, std::regex("Since [0-2][0-9]:[0-5][0-9]\\. Keeps going if you tune away\\.")))
        << status;
    const MirrorState state = mirror();
    ASSERT_FALSE(state.captures.empty());
    const auto& capture = *state.captures.begin();
    const auto riding = Recordings::jobs(capture.capture_id(), state);
    ASSERT_EQ(riding.size(), 1u);
    // 146 to 148 MHz does not hold the channel at 446.1625 MHz, so moving the capture there would
    // leave this one job outside.
    const auto left = Recordings::leftOut(capture.capture_id(), 146000000, 148000000, state);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(Recordings::retuneWords(left),
              job.job_id() + " is recording on this radio; moving the radio would leave a gap in it.");

    // With the two seconds slept earlier the recording runs for about ten, the length of the demo
    // made in SetUp.
    std::this_thread::sleep_for(8s);
    corv({"jobs", "cancel", job.job_id()});
    // jobs still holds the list from before the cancel, in which this job is active, so the daemon
    // is asked at least once more. The wait lasts at most 100 rounds of 100 ms, about ten seconds.
    for (int i = 0; i < 100 && Recordings::isActive(*std::find_if(jobs.begin(), jobs.end(), [&](const v1::Job& j) {
                         return j.job_id() == job.job_id();
                     })); ++i) {
        std::this_thread::sleep_for(100ms);
        jobs = listJobs();
    }

    v1::ResourceRef ref;
    ref.set_uri(uri);
    const auto where = resourcesCall<v1::LocalPath>(ref, &v1::Resources::Stub::ResolveLocalPath);
    const auto manifest = RecordingManifest::read(where.path());
    // jq and the JSON library read the same file without the app's model, so a key that
    // RecordingManifest misreads shows up as a difference.
    const auto jq = nlohmann::json::parse(shell("jq -c . '" + where.path() + "/recording.json'"));
    EXPECT_EQ(manifest.jobID, jq["job_id"].get<std::string>());
    EXPECT_EQ(manifest.uri, uri);
    ASSERT_EQ(manifest.parts.size(), jq["parts"].size());
    ASSERT_FALSE(manifest.parts.empty());
    EXPECT_EQ(manifest.anchors.size(), jq["anchors"].size());
    for (size_t i = 0; i < manifest.parts.size(); ++i) {
        EXPECT_EQ(manifest.parts[i].samples, jq["parts"][i]["samples"].get<uint64_t>());
        EXPECT_EQ(manifest.parts[i].startSample, jq["parts"][i]["start_sample"].get<uint64_t>());
        EXPECT_EQ(manifest.parts[i].captureID, jq["anchors"][0]["capture_id"].get<std::string>());
    }
    // The summary the daemon lists agrees with the manifest.
    const auto listed = listRecordings();
    const auto summary = std::find_if(listed.begin(), listed.end(), [&](const RecordingSummary& s) { return s.uri == uri; });
    ASSERT_NE(summary, listed.end());
    EXPECT_EQ(summary->jobID, manifest.jobID);
    EXPECT_EQ(summary->frequencyHz, manifest.frequencyHz);
    EXPECT_EQ(summary->mode, manifest.demodMode());
    EXPECT_EQ(summary->bandwidthHz, manifest.bandwidthHz);
    EXPECT_EQ(summary->parts, static_cast<int64_t>(manifest.parts.size()));
    EXPECT_EQ(summary->startedAt, manifest.startedAt());
    EXPECT_EQ(summary->endedBy, manifest.endedBy);

    // Every part is a 16-bit mono WAV whose level graph agrees with sox.
    for (const auto& part : manifest.parts) {
        const auto wav = RecordingManifest::partPath(where.path(), part);
        ASSERT_TRUE(wav);
        EXPECT_EQ(shell("soxi -b '" + *wav + "'"), "16\n");
        EXPECT_EQ(shell("soxi -c '" + *wav + "'"), "1\n");
        const auto graph = LevelGraph::columns(*wav, 4);
        ASSERT_EQ(graph.size(), 4u);
        const uint64_t n = part.samples;
        for (uint64_t j = 0; j < 4; ++j) {
            // Quarters of n, rounded up: column j starts at the first sample g for which 4 * g / n
            // reaches j. Ten samples give the bounds 0, 3, 5, 8 and 10, so the columns hold 3, 2,
            // 3 and 2 samples, with none counted twice or left out.
            const uint64_t from = (j * n + 3) / 4, to = ((j + 1) * n + 3) / 4;
            // The s suffix makes sox count samples, not seconds: start first, then length. stat
            // prints to standard error, hence the redirection.
            const std::string stat = shell("sox '" + *wav + "' -n trim " + std::to_string(from) + "s " +
                                           std::to_string(to - from) + "s stat 2>&1");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(stat, m, std::regex(R"(RMS\s+amplitude:\s+([0-9.eE+-]+))"))) << stat;
            const std::string digits = m[1].str();
            double rms = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), rms);
            // The graph maps -60 dB to 0 and full scale to 1. An RMS of 0.1 is -20 dB, so (-20 +
            // 60) / 60 gives about 0.667. Silence gives minus infinity, which the clamp brings to
            // 0.
            EXPECT_NEAR(graph[j], std::clamp((20 * std::log10(rms) + 60) / 60, 0.0, 1.0), 0.001) << j;
        }
    }
    // Its parts lie on today.
    const auto page = Recordings::groups({*summary}, {{manifest.jobID, manifest}}, jobs);
    const auto days = Recordings::dayRows(page, std::chrono::system_clock::now(), calendar);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].title, "today");
    EXPECT_EQ(days[0].rows.size(), manifest.parts.size());

    // Transcribed by the scripted engine, which says line n at the job's n-th over: the newest lines are
    // the script's in over order, each record's sample inside its over's range.
    corv({"transcribe", job.job_id(), "--yes", "--engine", "speech-scripted"});
    // Fetched again because the transcription job did not exist when jobs was last filled.
    const auto transcriptions = listJobs();
    const auto transcription = SpeechRecords::transcription(uri, transcriptions);
    ASSERT_TRUE(transcription);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 30s);
    v1::RecordPage records;
    auto query = SpeechRecords::query({*summary}, std::chrono::system_clock::now());
    EXPECT_EQ(query.protocol(), "speech");
    // The scripted decoder names its records after itself; the app reads the speech decoder's.
    query.set_protocol("speech-scripted");
    ASSERT_TRUE(conn_->decoders().QueryRecords(&context, query, &records).ok());
    // Copied out of the page, since the loop below rewrites each record's protocol to the name the
    // app asks for.
    std::vector<v1::DecodeRecord> kept(records.records().begin(), records.records().end());
    ASSERT_FALSE(kept.empty());
    for (auto& r : kept) {
        EXPECT_EQ(r.protocol(), "speech-scripted");
        r.set_protocol("speech");
    }
    const auto byRecording = SpeechRecords::byRecording(kept);
    ASSERT_EQ(byRecording.count(manifest.jobID), 1u);
    const RecordingSpeech speech(byRecording.at(manifest.jobID), &manifest);
    const auto shown = speech.shown();
    ASSERT_FALSE(shown.empty());
    const auto lines = script();
    // Strictly fewer lines than the script's seven: this keeps lines[i] in range and shows that
    // the script did not run out.
    ASSERT_LT(shown.size(), lines.size());
    int64_t lastPart = 0, lastOver = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const SpeechLine& line = shown[i];
        EXPECT_EQ(line.text, lines[i]);
        // Overs count from 1 again in each part: lines in parts 1, 1, 2 must carry overs 1, 2, 1.
        // lastPart starts at 0, so a first line in part 1 takes the restart branch.
        EXPECT_EQ(line.over, line.part == lastPart ? lastOver + 1 : 1) << line.partURI;
        lastPart = line.part;
        lastOver = line.over;
        const auto part = std::find_if(manifest.parts.begin(), manifest.parts.end(),
                                       [&](const RecordingPart& p) { return p.part == line.part; });
        ASSERT_NE(part, manifest.parts.end());
        const auto timings = SpeechRecords::timings(nullptr);
        const auto range = SpeechRecords::range(line.over, *part, manifest, timings.preRollMs, timings.hangMs);
        ASSERT_TRUE(range) << line.partURI << " over " << line.over;
        // Stamped where its over starts, to within a millisecond, so its cue runs the over's length.
        const auto millisecond = static_cast<uint64_t>(SpeechRecords::captureRate(*part, manifest) / 1000);
        // Sample indexes count at the capture's rate. At 2,400,000 samples a second a millisecond
        // is 2400 samples, so a line may be stamped from its over's first sample up to 2400 later.
        EXPECT_GE(line.time.sample_index(), range->first);
        EXPECT_LE(line.time.sample_index(), range->first + millisecond)
            << line.partURI << " over " << line.over;
        EXPECT_LT(range->first, range->second);
        EXPECT_TRUE(line.wallTime);
    }
    EXPECT_EQ(SpeechRecords::statusLine(*transcription, &speech), std::nullopt) << "the job has finished";
    // The subtitles read back in pysrt, one cue an over, numbered from 1.
    const auto srt = SpeechRecords::exportSpeech(speech, manifest, SpeechExportFormat::srt, zone, 500, 500);
    // A skipped line would make the cue count below fall short of shown.size().
    EXPECT_EQ(srt.skipped, 0u);
    const std::string srtPath = daemon_->dir() + "/speech.srt";
    std::ofstream(srtPath) << srt.text;
    // The path goes in as sys.argv[1], outside the Python text. The script prints whether the cue
    // numbers run exactly from 1 to n, then n: three lines give "True 3".
    const std::string read = shell("/usr/bin/python3 -c \"import pysrt, sys; "
                                   "s = pysrt.from_string(open(sys.argv[1], encoding='utf-8').read()); "
                                   "print([c.index for c in s] == list(range(1, len(s) + 1)), len(s))\" '" + srtPath + "'");
    EXPECT_EQ(read, "True " + std::to_string(shown.size()) + "\n");
}

} // namespace
} // namespace corvane::app
