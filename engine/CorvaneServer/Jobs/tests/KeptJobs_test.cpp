/*
 * Checks the file that carries kept decode jobs over a daemon restart: its format, who gets into
 * it, and what a start does with it. Registering or ending a kept decode job rewrites the file,
 * but stopping the store leaves its jobs listed. The next store's resumeKept() reads the list and
 * starts each job again in the background through the decode kind, under its old id and creator.
 * The tests that resume therefore write a file first, call resumeKept() and then poll the snapshot
 * or the log.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/KeptJobsFile.hpp"
#include "CorvaneServer/Jobs/tests/JobTestSupport.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::server {
namespace {

using namespace testing;
using corvane::v1::Job;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the text is flushed and the file closed before chmod runs. The
// mode is set explicitly because the umask would take bits away from one such as 0666 at creation.
void writeWithMode(const std::string& path, const std::string& text, mode_t mode = 0600) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

mode_t modeOf(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    // Keeps the permission bits and drops the file type that st_mode also holds.
    return status.st_mode & 07777;
}

// A decode kind that registers resumed and new jobs through the store, as the real one will.
struct DecodeKind {
    std::vector<std::optional<JobResumption>> starts;
    std::function<void()> refuse; // throws to refuse a start

    // The callback keeps a pointer to this object, so a DecodeKind has to outlive the store that
    // uses it; the tests declare it before their fixture for that reason.
    JobKinds kinds() {
        JobKinds kinds;
        kinds.decode = [this](JobStore& store, const corvane::v1::DecodeConfig& config,
                              const ClientContext& by, const std::optional<JobResumption>& resuming) {
            // Noted before refuse() can throw, so a refused attempt is recorded too.
            starts.push_back(resuming);
            if (refuse)
                refuse();
            JobRegistration registration;
            *registration.job.mutable_decode() = config;
            // keep appears twice: in the job's own config and in the registration, which is where
            // the store is told of it.
            registration.keep = config.keep();
            if (resuming)
                registration.resumeAs(*resuming);
            return store.registerJob(std::move(registration), by,
                                     [](std::stop_token stop, const engine::JobID&) { waitForStop(stop); });
        };
        return kinds;
    }
};

KeptJob keptJob(const std::string& id, const std::string& config = R"({"decoder":"aprs","keep":true})") {
    return {id, 1'765'000'000'000'000'000, config, {"cli_01JF00000000000000000000AA", "cli", "corv"}};
}

TEST(KeptJobsFile, IsIndentedWithSortedKeysAndReadsBack) {
    const std::vector<KeptJob> jobs = {keptJob("job_01JF0000000000000000000001"),
                                       keptJob("job_01JF0000000000000000000002", "{}")};
    const std::string text = encodeKeptJobs(jobs);
    // These 14 characters cover the opening brace, the two-space indent and the start of the
    // array, each on its expected line.
    EXPECT_EQ(text.substr(0, 14), "{\n  \"jobs\": [\n");
    EXPECT_LT(text.find("\"config\""), text.find("\"created_at_ns\""));
    EXPECT_LT(text.find("\"created_at_ns\""), text.find("\"created_by\""));
    EXPECT_LT(text.find("\"created_by\""), text.find("\"job_id\""));
    EXPECT_EQ(decodeKeptJobs(text), jobs);
    EXPECT_EQ(encodeKeptJobs({}), "{\n  \"jobs\": []\n}\n");
}

TEST(KeptJobsFile, EveryKeyIsRequiredWithItsType) {
    const std::string good =
        R"({"config":"{}","created_at_ns":5,"created_by":{"client_id":"c","kind":"k","label":"l"},"job_id":"j"})";
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"not JSON", "{", ""},
        {"not an object", "[]", "the document is not an object"},
        {"no jobs", "{}", "the document has no \"jobs\""},
        {"jobs not an array", R"({"jobs":{}})", "the document's \"jobs\" is not an array"},
        {"a job not an object", R"({"jobs":[1]})", "job 1 is not an object"},
        {"no created_by", R"({"jobs":[{"config":"{}","created_at_ns":5,"job_id":"j"}]})",
         "job 1 has no \"created_by\""},
        {"created_at_ns as text",
         R"({"jobs":[)" + good + R"(,{"config":"{}","created_at_ns":"5","created_by":{},"job_id":"j"}]})",
         "job 2's \"created_at_ns\" is not a whole number"},
        {"created_at_ns fractional",
         R"({"jobs":[{"config":"{}","created_at_ns":5.5,"created_by":{},"job_id":"j"}]})",
         "job 1's \"created_at_ns\" is not a whole number"},
        {"created_at_ns too large",
         R"({"jobs":[{"config":"{}","created_at_ns":18446744073709551615,"created_by":{},"job_id":"j"}]})",
         "job 1's \"created_at_ns\" is out of range"},
        {"config an object", R"({"jobs":[{"config":{},"created_at_ns":5,"created_by":{},"job_id":"j"}]})",
         "job 1's \"config\" is not a string"},
        {"label missing",
         R"({"jobs":[{"config":"{}","created_at_ns":5,"created_by":{"client_id":"c","kind":"k"},"job_id":"j"}]})",
         "job 1's \"created_by\" has no \"label\""},
    };
    // An empty reason accepts any message, since the text for broken JSON comes from the parser.
    // Jobs are numbered from 1, so a bad entry behind a good one is "job 2". Several rows also
    // have an empty created_by, yet the config or created_at_ns is what gets reported: those are
    // checked before the members of created_by. 18446744073709551615 is a whole number but too
    // large for a signed 64-bit time.
    for (const auto& c : cases) {
        try {
            decodeKeptJobs(c.text);
            // Reached only when decoding did not throw. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const KeptJobsError& error) {
            if (*c.reason) {
                EXPECT_EQ(std::string(error.what()), c.reason) << c.name;
            }
        }
    }
    // Members the format does not list are ignored.
    const auto jobs = decodeKeptJobs(R"({"version":2,"jobs":[)" + good + "]}");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].createdBy.label, "l");
}

TEST(KeptJobs, LiveKeptDecodeJobsAreWrittenPrivatelyAndOthersNever) {
    DecodeKind decode;
    JobFixture f(quickTimings(), decode.kinds());
    const std::string path = f.jobs->keptJobsPath();
    const Job kept =
        f.startDecode(true, [](std::stop_token stop, const engine::JobID&) { waitForStop(stop); });
    f.startDecode(false, [](std::stop_token stop, const engine::JobID&) { waitForStop(stop); });
    f.start(f.obedient(), client(), true); // a kept job that is not a decode

    auto listed = decodeKeptJobs(readFile(path));
    // Three jobs are running but only one is listed: the second is a decode that is not kept, the
    // third is kept but not a decode.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].jobID, kept.job_id());
    EXPECT_EQ(listed[0].createdAtNs, kept.created_at_ns());
    EXPECT_EQ(listed[0].config, R"({"decoder":"aprs","keep":true})");
    // Owner-only modes on both the file and its directory matter beyond privacy: a start refuses
    // to resume from a file that others can write.
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(f.dir / "store"), 0700u);

    // DEGRADED is still live.
    f.jobs->setRecordStatus(JobFixture::idOf(kept), corvane::v1::DEGRADED, "plug-in restarting");
    EXPECT_EQ(decodeKeptJobs(readFile(path)).size(), 1u);
    // Cancelled by a client: gone from the file at once.
    f.jobs->cancel(JobFixture::idOf(kept));
    EXPECT_TRUE(decodeKeptJobs(readFile(path)).empty());
}

TEST(KeptJobs, TheStopLeavesTheFileAndTheNextStartResumesUnderTheOldIdentity) {
    // Declared outside the inner block, so the copied file is still there once the first fixture
    // has gone.
    TempDir shared;
    Job kept;
    const ClientContext first = client("app", "first client");
    {
        DecodeKind decode;
        JobFixture f(quickTimings(), decode.kinds());
        kept = f.jobs->startDecode(
            [] {
                corvane::v1::DecodeConfig config;
                config.set_decoder("aprs");
                config.set_keep(true);
                config.set_frequency_hz(144'800'000);
                return config;
            }(),
            first, std::nullopt);
        f.jobs->cancelAll();
        EXPECT_EQ(f.stateOf(kept), corvane::v1::CANCELLED);
        const auto listed = decodeKeptJobs(readFile(f.jobs->keptJobsPath()));
        // The job is CANCELLED but still listed. That is how a stop differs from a client's
        // cancel, which takes the job out of the file.
        ASSERT_EQ(listed.size(), 1u);
        // The protobuf JSON form writes 64-bit integers as strings and field names in
        // lowerCamelCase, hence "frequencyHz" with a quoted number.
        EXPECT_EQ(listed[0].config, R"({"decoder":"aprs","frequencyHz":"144800000","keep":true})");
        std::filesystem::copy_file(f.jobs->keptJobsPath(), shared / "kept-jobs.json");
    }
    DecodeKind decode;
    JobFixture f(quickTimings(), decode.kinds());
    writeWithMode(f.jobs->keptJobsPath(), readFile(shared / "kept-jobs.json"));
    // With a radio present the resume can go ahead; without one it would wait until its deadline
    // first.
    f.attachFileRadio("radio");
    engine::ScopedLogCapture log(spdlog::level::info);
    f.jobs->resumeKept();
    ASSERT_TRUE(log.waitFor("resuming 1 kept decode job(s) from " + f.jobs->keptJobsPath(), 2s));
    // resumeKept() returns before the jobs are back, so the snapshot is polled. If the time runs
    // out, the size check below reports it.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (f.jobs->snapshot().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const auto jobs = f.jobs->snapshot();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].job_id(), kept.job_id());
    EXPECT_EQ(jobs[0].created_at_ns(), kept.created_at_ns());
    EXPECT_EQ(jobs[0].created_by().client_id(), first.id);
    EXPECT_EQ(jobs[0].created_by().label(), "first client");
    EXPECT_EQ(jobs[0].status_detail(), "resuming after a daemon restart");
    EXPECT_EQ(jobs[0].decode().frequency_hz(), 144'800'000u);
}

TEST(KeptJobs, WhatTheStartFindsInTheFile) {
    const std::string good = encodeKeptJobs({keptJob("job_01JF0000000000000000000001")});
    const struct {
        const char* name;
        std::string text;
        mode_t mode;
        const char* logged; // "" for no warning at all
        std::size_t starts;
    } cases[] = {
        {"a good file", good, 0600, "", 1},
        {"writable by others", good, 0666, "is not private to this user (owner ", 0},
        {"group-writable", good, 0620, "mode 0620); no kept jobs resumed", 0},
        {"no created_by", R"({"jobs":[{"config":"{}","created_at_ns":5,"job_id":"job_x"}]})", 0600,
         "does not parse (job 1 has no \"created_by\"); no kept jobs resumed", 0},
        {"an empty list", "{\"jobs\": []}", 0600, "", 0},
        {"not a job id", encodeKeptJobs({keptJob("job_x")}), 0600, "kept job job_x: not a job id; dropped",
         0},
        {"an unknown config member",
         encodeKeptJobs({keptJob("job_01JF0000000000000000000003", R"({"frobnicate":1})"),
                         keptJob("job_01JF0000000000000000000004")}),
         0600, "kept job job_01JF0000000000000000000003: its config does not parse; dropped", 1},
    };
    // A file that is not private or does not parse is rejected as a whole, while a bad entry in a
    // readable file is dropped alone: the last row lists two jobs and one still starts. An empty
    // list is normal and gives no warning.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeKind decode;
        JobFixture f(quickTimings(), decode.kinds());
        f.attachFileRadio("radio");
        // The file has to be in place before resumeKept(), and each row gets a fresh fixture so
        // that no job or file carries over.
        writeWithMode(f.jobs->keptJobsPath(), c.text, c.mode);
        engine::ScopedLogCapture log(spdlog::level::warn);
        f.jobs->resumeKept();
        if (c.starts > 0) {
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (f.jobs->snapshot().size() < c.starts && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
        } else {
            // There is no event to wait for when nothing should start, so a short pause gives a
            // wrongly resumed job time to show up.
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(f.jobs->snapshot().size(), c.starts);
        if (*c.logged)
            EXPECT_TRUE(log.waitFor(c.logged, 2s));
        else
            EXPECT_TRUE(log.lines().empty()) << log.lines().front().message;
    }
}

TEST(KeptJobs, AFailedResumeIsLoggedAndLeftOutOfTheFile) {
    DecodeKind decode;
    // Thrown from inside the decode kind before it registers anything, so the store has only the
    // exception to go by. Its code and message both end up in the warning.
    decode.refuse = [] { throw engine::EngineError::unimplemented("Jobs.StartJob(decode)"); };
    JobFixture f(quickTimings(), decode.kinds());
    writeWithMode(f.jobs->keptJobsPath(), encodeKeptJobs({keptJob("job_01JF0000000000000000000001")}));
    // No radio: the resume waits for the deadline, then tries anyway.
    engine::ScopedLogCapture log(spdlog::level::warn);
    const auto start = std::chrono::steady_clock::now();
    f.jobs->resumeKept();
    ASSERT_TRUE(log.waitFor("kept job job_01JF0000000000000000000001 could not be resumed: UNIMPLEMENTED: "
                            "Jobs.StartJob(decode) is not implemented in v0",
                            5s));
    // quickTimings() sets this deadline to 2 s. The clock starts before resumeKept(), so the whole
    // wait is counted.
    EXPECT_GE(std::chrono::steady_clock::now() - start, quickTimings().resumeDeadline);
    // The rewrite follows the warning.
    EXPECT_TRUE(eventually([&] { return decodeKeptJobs(readFile(f.jobs->keptJobsPath())).empty(); }));
}

TEST(KeptJobs, AFailingWriteIsLoggedAndTheOldFileStays) {
    DecodeKind decode;
    JobFixture f(quickTimings(), decode.kinds());
    const std::string path = f.jobs->keptJobsPath();
    f.startDecode(true, [](std::stop_token stop, const engine::JobID&) { waitForStop(stop); });
    const std::string before = readFile(path);
    ASSERT_EQ(decodeKeptJobs(before).size(), 1u);
    // A file-size limit fails the write whoever runs the test, root included.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Exceeding the limit raises SIGXFSZ, which by default would kill the test process; ignored,
    // it lets the write fail with an error the store can report.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    // 16 bytes are too few for even one job. Only the soft limit is lowered: the hard one stays as
    // it was, so that the old limit can be restored without privileges.
    const struct rlimit small = {16, saved.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    engine::ScopedLogCapture log(spdlog::level::warn);
    f.startDecode(true, [](std::stop_token stop, const engine::JobID&) { waitForStop(stop); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    // Both limit and signal handler apply to the whole process, so they are put back before the
    // checks. The write happens within the registration, so its warning is already logged here.
    EXPECT_EQ(log.count("could not write " + path + ": "), 1u);
    EXPECT_EQ(log.count("; kept jobs will not survive a restart"), 1u);
    // The file still lists only the first job although two are running: a failed rewrite must
    // neither truncate nor replace the last good list.
    EXPECT_EQ(readFile(path), before);
}

} // namespace
} // namespace corvane::server
