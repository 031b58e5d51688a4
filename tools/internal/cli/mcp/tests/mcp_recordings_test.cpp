#include "McpHarness.hpp"
#include "internal/cli/mcp/McpServer.hpp"
#include "internal/mcp/MemoryTransport.hpp"
#include "pkg/corvane/tests/support/FakeServer.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <corvane/v1/jobs.grpc.pb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::tools::cli {
namespace {

using mcp::Json;
namespace tv1 = corvane::v1;

// A daemon that knows one recording, kept in a directory of the fake's own.
class RecordingFake : public ::corvane::tools::testing::FakeServer {
public:
    // Set in the constructor before serving starts and not changed after, so the handlers read it
    // without taking mu_.
    std::string recordingDir;
    // The uris DeleteResource was sent, in order of arrival. The handler appends under mu_; the
    // test reads the list once its calls have returned.
    std::vector<std::string> deleted;

    // The back pointers have to be set before startServing, because a handler may run as soon as
    // the server is up and would otherwise go through a null fake.
    RecordingFake() {
        recordingDir = dir() + "/rec";
        std::filesystem::create_directories(recordingDir);
        control_.fake = this;
        resources_.fake = this;
        startServing({&control_, &resources_});
    }
    // A destructor's body runs before the members are destroyed, so serving is stopped while
    // control_ and resources_ still exist.
    ~RecordingFake() { stopServing(); }

    // Replaces any earlier recording.json. partFile goes into the JSON without escaping, so it
    // must not hold a quote or a backslash. The stream is a temporary that closes at the end of
    // the statement, which means the file is complete on disk when this returns.
    void manifest(const std::string& partFile) {
        std::ofstream(recordingDir + "/recording.json", std::ios::binary)
            << R"({"job_id":"job_1","kind":"audio","mode":"NFM","frequency_hz":146520000,"sample_rate":48000,)"
            << R"("parts":[{"part":1,"file":")" << partFile
            << R"(","samples":96000,"bytes":192044}],"bytes":192044})";
    }

private:
    struct Control : tv1::Control::Service {
        RecordingFake* fake = nullptr;
        // Leaves the response untouched, so a client sees a daemon with no devices, captures or
        // channels.
        grpc::Status GetState(grpc::ServerContext*, const tv1::GetStateRequest*,
                              tv1::GetStateResponse*) override {
            return grpc::Status::OK;
        }
        grpc::Status WatchEvents(grpc::ServerContext* ctx, const tv1::EventScope* scope,
                                 grpc::ServerWriter<tv1::Event>* w) override {
            // replayEvents takes the lock object as an argument, which is why this is a
            // unique_lock and not the lock_guard DeleteResource uses.
            std::unique_lock lock(fake->mu_);
            return fake->replayEvents(lock, ctx, *scope, w);
        }
    } control_;
    struct Resources : tv1::Resources::Service {
        RecordingFake* fake = nullptr;
        grpc::Status ResolveLocalPath(grpc::ServerContext* ctx, const tv1::ResourceRef* ref,
                                      tv1::LocalPath* out) override {
            if (ref->uri() != "corv://recordings/job_1") {
                return ::corvane::tools::testing::daemonRefusal(ctx, "JOB_NOT_FOUND", "no such job", "",
                                                                grpc::StatusCode::NOT_FOUND);
            }
            out->set_path(fake->recordingDir);
            return grpc::Status::OK;
        }
        grpc::Status DeleteResource(grpc::ServerContext* ctx, const tv1::ResourceRef* ref,
                                    tv1::DeletedResource* out) override {
            std::lock_guard lock(fake->mu_);
            // Recorded before the check below, so a refused uri is listed as well.
            fake->deleted.push_back(ref->uri());
            // Only the beginning has to match, so the uri of a single part is accepted too.
            if (ref->uri().rfind("corv://recordings/job_1", 0) != 0) {
                return ::corvane::tools::testing::daemonRefusal(ctx, "JOB_NOT_FOUND", "no such job", "",
                                                                grpc::StatusCode::NOT_FOUND);
            }
            out->set_uri(ref->uri());
            // 2048 / 1024 is the "2.0 KB freed" that the delete test expects.
            out->set_freed_bytes(2048);
            return grpc::Status::OK;
        }
    } resources_;
};

// The order of the members matters: mcp is built from fake, and client is a plain pointer to the
// object mcp owns. It is there for requests that are not tool calls.
struct RecordingsHarness {
    RecordingFake fake;
    testing::McpHarness<RecordingFake> mcp{fake};
    mcp::MemoryClient* client = mcp.client.get();
    Json call(const std::string& tool, Json args) { return mcp.call(tool, std::move(args)); }
};

using testing::lastText;

TEST(McpRecordings, GetRecordingHandsOutOnlyPathsInsideTheRecording) {
    RecordingsHarness h;
    h.fake.manifest("part.0001.wav");
    // A bare job id, the recording's uri and the uri of one part must all lead to the same whole
    // recording.
    for (const char* id : {"job_1", "corv://recordings/job_1", "corv://recordings/job_1/1"}) {
        const Json r = h.call("get_recording", {{"id", id}});
        ASSERT_FALSE(r.value("isError", false)) << id << ": " << r.dump();
        const Json doc = Json::parse(lastText(r));
        EXPECT_EQ(doc["directory"], h.fake.recordingDir);
        EXPECT_EQ(doc["parts"][0]["path"], h.fake.recordingDir + "/part.0001.wav");
        EXPECT_EQ(doc["parts"][0]["samples"], 96000);
        EXPECT_EQ(doc["manifest"]["job_id"], "job_1");
        // Worked out from the manifest: 96,000 samples at 48,000 a second are 2 s, and 146520000
        // Hz is shown as 146.520 MHz.
        EXPECT_EQ(r["content"][0]["text"].get<std::string>().rfind(
                      "NFM audio 146.520 MHz, 2 s of signal in 1 part", 0),
                  0u)
            << r["content"][0]["text"];
    }
    // A part's file name is joined to the directory, so a name that climbs out of it, or an
    // absolute path, must be refused and not handed out. The manifest is rewritten between calls
    // to the same server, so this also fails if the good one read earlier were reused.
    for (const char* escape : {"../../etc/passwd", "/etc/passwd", ".."}) {
        h.fake.manifest(escape);
        const Json r = h.call("get_recording", {{"id", "job_1"}});
        EXPECT_TRUE(r.value("isError", false)) << escape;
        EXPECT_EQ(lastText(r), h.fake.recordingDir + ": part 1's file \"" + escape +
                                   "\" is not a file name inside the recording's directory");
    }
    // The fake answers JOB_NOT_FOUND here, and the tool must turn that into a message that says
    // where valid ids come from.
    const Json unknown = h.call("get_recording", {{"id", "job_2"}});
    EXPECT_EQ(lastText(unknown), "no recording called job_2; find_recordings lists the ones the daemon has");
    EXPECT_EQ(lastText(h.call("get_recording", {{"id", ""}})),
              "id is required: a job id from find_recordings, or a corv://recordings/ uri");
}

TEST(McpRecordings, DeleteRecordingNamesTheWholeRecording) {
    RecordingsHarness h;
    const Json r = h.call("delete_recording", {{"recording", "corv://recordings/job_1"}});
    ASSERT_FALSE(r.value("isError", false)) << r.dump();
    EXPECT_EQ(r["content"][0]["text"], "Deleted job_1, 2.0 KB freed.\n");
    (void)h.call("delete_recording", {{"recording", "job_1"}});
    (void)h.call("delete_recording", {{"recording", "corv://recordings/job_1/2"}});
    const Json missing = h.call("delete_recording", {{"recording", "job_9"}});
    EXPECT_EQ(lastText(missing), "no recording called job_9; find_recordings lists the ones the daemon has");
    // The bare id job_1 reached the daemon as a full uri, while the uris went through as given,
    // part number included. job_9 is here although it was refused.
    EXPECT_EQ(h.fake.deleted,
              (std::vector<std::string>{"corv://recordings/job_1", "corv://recordings/job_1",
                                        "corv://recordings/job_1/2", "corv://recordings/job_9"}));
}

// createdNs counts nanoseconds from the start of 1970, the same scale as the clock reading the
// test below takes.
tv1::Resource keptRecording(const std::string& job, int64_t createdNs) {
    tv1::Resource r;
    r.set_uri("corv://recordings/" + job);
    r.set_kind(tv1::RECORDING);
    r.set_created_at_ns(createdNs);
    r.set_originating_job_id(job);
    (*r.mutable_metadata())["kind"] = "audio";
    return r;
}

// since_s and limit over the whole range an integer can arrive in: a window longer than the clock
// has run keeps every recording, and a huge limit is no limit.
TEST(McpRecordings, FindRecordingsSinceAndLimitAtTheEdgesOfTheIntegers) {
    ::corvane::tools::testing::TuneFake fake;
    // Read once, so job_new is 60 s old when planted and stays well inside the 3600 s window even
    // on a slow run.
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Newest first, as the daemon lists them: a minute old and one from the first second of 1970.
    fake.recordings({keptRecording("job_new", now - 60'000'000'000), keptRecording("job_old", 1)});
    testing::McpHarness<::corvane::tools::testing::TuneFake> h(fake);
    struct Case {
        // Kept as JSON text so that the parser picks the number type, as it would for a real
        // request: 3600 arrives as an integer, 3600.0 and 1e300 as floating point, and
        // 18446744073709551615 as an unsigned 64-bit value.
        const char* args;
        std::vector<std::string> jobs;
    };
    const std::vector<std::string> both = {"job_new", "job_old"};
    // A signed 64-bit count of nanoseconds ends at 9,223,372,036,854,775,807, so 9223372036 is the
    // last whole number of seconds that fits and 9223372037 the first that would overflow. Zero
    // and negative values set no window and no limit. With 3600 only job_new is recent enough to
    // stay.
    const Case cases[] = {
        {R"({})", both},
        {R"({"since_s":0})", both},
        {R"({"since_s":-5})", both},
        {R"({"since_s":-9223372036854775808})", both},
        {R"({"since_s":3600})", {"job_new"}},
        {R"({"since_s":3600.0})", {"job_new"}},
        {R"({"since_s":9223372036})", both},
        {R"({"since_s":9223372037})", both},
        {R"({"since_s":9223372036854775807})", both},
        {R"({"since_s":18446744073709551615})", both},
        {R"({"since_s":1e300})", both},
        {R"({"limit":1})", {"job_new"}},
        {R"({"limit":0})", both},
        {R"({"limit":-1})", both},
        {R"({"limit":18446744073709551615})", both},
        {R"({"limit":1e300})", both},
        {R"({"since_s":1e300,"limit":1})", {"job_new"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Json r = h.call("find_recordings", Json::parse(c.args));
        ASSERT_FALSE(r.value("isError", false)) << r.dump();
        std::vector<std::string> jobs;
        // value() returns a copy whose life the loop extends, so it does not matter that the
        // parsed document itself is gone before the body runs.
        for (const Json& res : Json::parse(lastText(r)).value("resources", Json::array())) {
            jobs.push_back(res["originatingJobId"].get<std::string>());
        }
        EXPECT_EQ(jobs, c.jobs);
    }
}

TEST(McpRecordings, RecordingsResourceIsTheManifestFileByteForByte) {
    RecordingsHarness h;
    h.fake.manifest("part.0001.wav");
    // Opened in binary, as it was written, so no newline translation can hide or cause a
    // difference from the resource's text.
    std::ifstream in(h.fake.recordingDir + "/recording.json", std::ios::binary);
    std::ostringstream file;
    file << in.rdbuf();
    auto r = h.client->request("resources/read", {{"uri", "corv://recordings/job_1"}});
    ASSERT_TRUE(r && r->contains("result")) << (r ? r->dump() : "none");
    EXPECT_EQ((*r)["result"]["contents"][0]["text"], file.str());
    EXPECT_EQ((*r)["result"]["contents"][0]["mimeType"], "application/json");
    // A resource read is not a tool call: its failure arrives as a JSON-RPC error object with the
    // uri in its data, not as a result with isError set.
    auto missing = h.client->request("resources/read", {{"uri", "corv://recordings/job_2"}});
    EXPECT_EQ((*missing)["error"]["message"], "Resource not found");
    EXPECT_EQ((*missing)["error"]["data"]["uri"], "corv://recordings/job_2");
}

} // namespace
} // namespace corvane::tools::cli
