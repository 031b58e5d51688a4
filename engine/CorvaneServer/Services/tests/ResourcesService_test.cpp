/*
 * Checks the resource service by direct calls: listing, describing, resolving to paths and
 * deleting. Each test writes recordings to disk and fills the fake records and jobs, then compares
 * the replies with what those sources should give. Refusals are compared as whole errors, with
 * code, message and target. The delete test also uses the control service, since a recording being
 * played must have its playback ended when it is removed.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "CorvaneServer/Services/tests/ResourceTestSupport.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {
namespace {

using engine::EngineError;
using namespace testing;

// Both the URI and the originating job come from the same id, so the resource can be looked up
// either way.
corvane::v1::Resource recordsResource(const std::string& jobID, std::int64_t createdAtNs) {
    corvane::v1::Resource r;
    r.set_uri("corv://records/" + jobID);
    r.set_kind(corvane::v1::RECORDS);
    r.set_created_at_ns(createdAtNs);
    r.set_originating_job_id(jobID);
    (*r.mutable_metadata())["protocol"] = "aprs";
    return r;
}

// A finished scan job, with or without a result. The result's id is the job's with its
// four-character prefix exchanged, so job_01J gives scan_01J.
corvane::v1::Job scanJob(const std::string& jobID, std::int64_t createdAtNs, bool withResult) {
    corvane::v1::Job job;
    job.set_job_id(jobID);
    job.set_created_at_ns(createdAtNs);
    job.set_state(corvane::v1::COMPLETED);
    // Touching the empty message is enough to mark the job as a scan, as protobuf then counts the
    // field as set.
    job.mutable_scan();
    if (withResult)
        job.add_result_uris("corv://scans/scan_" + jobID.substr(4));
    return job;
}

// Keeps the order of the response, so comparing the result also checks the sorting.
std::vector<std::string> uris(const corvane::v1::ListResourcesResponse& response) {
    std::vector<std::string> out;
    for (const auto& r : response.resources())
        out.push_back(r.uri());
    return out;
}

// An empty filter leaves the request's map empty, which asks for each resource of the kind.
corvane::v1::ListResourcesRequest listOf(corvane::v1::ResourceKind kind,
                                         std::map<std::string, std::string> filter = {}) {
    corvane::v1::ListResourcesRequest request;
    request.set_kind(kind);
    for (const auto& [key, value] : filter)
        (*request.mutable_metadata_filter())[key] = value;
    return request;
}

TEST(ResourcesService, ListsKindsMixedNewestFirstAndFilters) {
    ResourceFixture f;
    const auto audio = newJobID(), iq = newJobID(), records = newJobID(), scan = newJobID(),
               resultless = newJobID();
    // The start time in the recording's description is what the listing sorts by, as the creation
    // time of a recording.
    writeRecording(f.root, audio, "\"kind\": \"audio\", \"started_at_ns\": 300");
    writeRecording(f.root, iq, "\"kind\": \"iq\", \"started_at_ns\": 100");
    f.records->items = {recordsResource(records, 200)};
    // The job without a result is given time 900, so it would come near the top if it were listed
    // by mistake.
    f.jobs->items = {scanJob(scan, 300, true), scanJob(resultless, 900, false)};
    // This job has a result URI and the latest time, 950, but no scan field, so only the missing
    // field can keep it out.
    auto record = corvane::v1::Job();
    record.set_job_id(newJobID());
    record.set_created_at_ns(950);
    record.add_result_uris("corv://recordings/x");
    f.jobs->items.push_back(record); // not a scan

    // The times left are 300 for the audio and the scan, 200 for the records and 100 for the IQ
    // recording.
    const auto all = f.resources.list(listOf(corvane::v1::RESOURCE_KIND_UNSPECIFIED));
    // Ties keep the gathering order: recordings before scans.
    EXPECT_EQ(uris(all),
              (std::vector<std::string>{"corv://recordings/" + audio, "corv://scans/scan_" + scan.substr(4),
                                        "corv://records/" + records, "corv://recordings/" + iq}));
    // The state is given as lower-case text, not as the enum's name COMPLETED.
    EXPECT_EQ(all.resources(1).metadata().at("state"), "completed");
    EXPECT_EQ(all.resources(1).originating_job_id(), scan);

    // Every entry of the filter has to match for a resource to be expected.
    struct Case {
        corvane::v1::ResourceKind kind;
        std::map<std::string, std::string> filter;
        std::vector<std::string> expected;
    };
    // Filter values are compared with their case, so Audio finds nothing. Counts are matched as
    // text, as with parts equal to 0. Kinds with no source here, and even the unknown number 42,
    // give an empty list and not an error.
    const std::vector<Case> cases = {
        {corvane::v1::RECORDING, {{"kind", "audio"}}, {"corv://recordings/" + audio}},
        {corvane::v1::RECORDING, {{"kind", "Audio"}}, {}},
        {corvane::v1::RECORDING, {{"kind", "iq"}, {"parts", "0"}}, {"corv://recordings/" + iq}},
        {corvane::v1::RECORDS, {}, {"corv://records/" + records}},
        {corvane::v1::SCAN, {{"state", "completed"}}, {"corv://scans/scan_" + scan.substr(4)}},
        {corvane::v1::SNAPSHOT, {}, {}},
        {corvane::v1::TRANSCRIPT, {}, {}},
        {static_cast<corvane::v1::ResourceKind>(42), {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uris(f.resources.list(listOf(c.kind, c.filter))), c.expected) << c.kind;
}

TEST(ResourcesService, DescribesARecording) {
    ResourceFixture f;
    // 48000 frames at 16 kHz last 3 seconds, which is the 3000 ms expected below.
    const auto id = f.audioRecording(48000, 0, 48000, ", \"started_at_ns\": 77");
    const auto resource = f.resources.get("corv://recordings/" + id + "/2"); // a part URI: the whole one
    EXPECT_EQ(resource.uri(), "corv://recordings/" + id);
    EXPECT_EQ(resource.kind(), corvane::v1::RECORDING);
    EXPECT_EQ(resource.created_at_ns(), 77);
    EXPECT_EQ(resource.originating_job_id(), id);
    EXPECT_EQ(resource.size_bytes(), RecordingStore::size(f.root + "/" + id));
    // The WAV file alone takes 48000 frames of 2 bytes and a 44-byte header, 96044 in all. The
    // size must be above that because the recording's description counts too.
    EXPECT_GT(resource.size_bytes(), 96044u);
    EXPECT_EQ(resource.metadata().at("duration_ms"), "3000");

    corvane::v1::Scan scan;
    const auto scanID = engine::ScanID().string();
    scan.set_scan_id(scanID);
    scan.set_started_at_ns(5);
    // An empty detection is enough, since only the number of them is shown in the metadata.
    scan.add_detections();
    scan.mutable_covered()->set_min_hz(144000000);
    scan.mutable_covered()->set_max_hz(146000000);
    f.jobs->scans = {scan};
    // No job in the fake names this scan, so the description has to come from the scan itself,
    // with its start as the creation time.
    const auto described = f.resources.get("corv://scans/" + scanID);
    EXPECT_EQ(described.metadata().at("detections"), "1");
    EXPECT_EQ(described.metadata().at("max_hz"), "146000000");
    EXPECT_EQ(described.created_at_ns(), 5);
}

TEST(ResourcesService, ResolvesPaths) {
    ResourceFixture f;
    const auto id = f.audioRecording(100, 0, 100);
    const auto records = newJobID();
    f.records->items = {recordsResource(records, 1)};
    // A whole recording resolves to its directory, and a part of it to the WAV file inside.
    EXPECT_EQ(f.resources.resolve("corv://recordings/" + id).path(), f.root + "/" + id);
    EXPECT_EQ(f.resources.resolve("corv://recordings/" + id + "/2").path(),
              f.root + "/" + id + "/part-0002.wav");
    // The fake's path comes back unchanged although the fixture writes no file there.
    EXPECT_EQ(f.resources.resolve("corv://records/" + records).path(),
              "/store/records/" + records + ".records");
}

TEST(ResourcesService, FailureTable) {
    ResourceFixture f;
    const auto id = f.audioRecording(100, 0, 100);
    const auto live = f.audioRecording(100, 0, 100);
    // The second recording is complete on disk. Only this entry makes it count as still being
    // recorded.
    f.jobs->live = {live};
    const auto missing = newJobID();
    const auto unknownScan = engine::ScanID().string();
    using Call = std::function<void()>;
    // These makers delay the call until the loop runs it. The uri is captured by value because the
    // maker's parameter is gone by then.
    auto get = [&](std::string uri) -> Call { return [&f, uri] { f.resources.get(uri); }; };
    auto resolve = [&](std::string uri) -> Call { return [&f, uri] { f.resources.resolve(uri); }; };
    auto remove = [&](std::string uri) -> Call {
        return [&f, uri] { f.resources.remove(uri, resourceClient); };
    };
    // The capital R alone spoils an otherwise good URI, since kinds are matched with their case.
    const std::string notURI = "corv://Recordings/" + id;
    // Some rows differ only by operation: text that is no URI is called that by get, while resolve
    // says it has no file. An empty id is still reported as a missing job, with an empty target. A
    // part of a missing recording is reported by the job's id and not by the URI, so the recording
    // is looked up before its part.
    const std::vector<std::pair<Call, EngineError>> cases = {
        {get(notURI),
         EngineError("INVALID_ARGUMENT",
                     notURI + " is not a resource uri; they look like corv://recordings/job_01J\u2026",
                     notURI)},
        {get("corv://scans/nonsense"), EngineError("SCAN_NOT_FOUND", "no such scan", "nonsense")},
        {get("corv://scans/" + unknownScan), EngineError("SCAN_NOT_FOUND", "no such scan", unknownScan)},
        {get("corv://recordings/" + missing), EngineError("JOB_NOT_FOUND", "no such job", missing)},
        {get("corv://recordings/"), EngineError("JOB_NOT_FOUND", "no such job", "")},
        {get("corv://records/" + missing), EngineError("JOB_NOT_FOUND", "no such job", missing)},
        {resolve("corv://scans/x"),
         EngineError("INVALID_ARGUMENT",
                     "corv://scans/x has no file on this machine; recordings and kept records do",
                     "corv://scans/x")},
        {resolve("nope"),
         EngineError("INVALID_ARGUMENT", "nope has no file on this machine; recordings and kept records do",
                     "nope")},
        {resolve("corv://recordings/" + missing), EngineError("JOB_NOT_FOUND", "no such job", missing)},
        {resolve("corv://recordings/" + missing + "/1"),
         EngineError("JOB_NOT_FOUND", "no such job", missing)},
        {resolve("corv://records/" + missing), EngineError("JOB_NOT_FOUND", "no such job", missing)},
        {resolve("corv://recordings/" + id + "/1"),
         EngineError("INVALID_ARGUMENT",
                     "corv://recordings/" + id + "/1 names a part this recording does not have",
                     "corv://recordings/" + id + "/1")},
        {remove("corv://records/" + id),
         EngineError("INVALID_ARGUMENT",
                     "corv://records/" + id +
                         " is not a recording; only corv://recordings/<id> can be deleted",
                     "corv://records/" + id)},
        {remove("corv://recordings/" + id + "/2"),
         EngineError("INVALID_ARGUMENT",
                     "corv://recordings/" + id +
                         "/2 names one part; a recording is deleted whole, as corv://recordings/" + id,
                     "corv://recordings/" + id + "/2")},
        {remove("corv://recordings/" + missing), EngineError("JOB_NOT_FOUND", "no such job", missing)},
        {remove("corv://recordings/" + live),
         EngineError("FAILED_PRECONDITION",
                     live + " is still recording; cancel the job first, then delete it", live)},
    };
    for (const auto& [call, expected] : cases)
        EXPECT_EQ(errorOf(call), expected) << expected;
    // A refused delete must leave the files of the live recording in place.
    EXPECT_TRUE(std::filesystem::exists(f.root + "/" + live));
}

TEST(ResourcesService, DeleteStopsPlaybacksFirst) {
    ResourceFixture f;
    // Each recording holds 480000 frames, 30 seconds of sound, so neither playback should reach
    // its own end while the test runs.
    const auto id = f.audioRecording(16000 * 30, 0, 16000 * 30);
    const auto other = f.audioRecording(16000 * 30, 0, 16000 * 30);
    // Opened before the playbacks start, so the event that ends one cannot be missed.
    auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    corvane::v1::StartPlaybackRequest play;
    play.set_resource_uri("corv://recordings/" + id);
    const auto playing = f.control.startPlayback(play, resourceClient);
    play.set_resource_uri("corv://recordings/" + other);
    f.control.startPlayback(play, resourceClient);
    // A different client from the one that started the playback, so the ending event can show
    // which of the two caused it.
    const ClientContext deleter{"app_01HZY3K2M0V7Q8W9X0Y1Z2A3B4", "app", "Corvane"};

    // Measured before the delete, as afterwards there is nothing left on disk to measure.
    const auto expected = RecordingStore::size(f.root + "/" + id);
    const auto deleted = f.resources.remove("corv://recordings/" + id, deleter);
    EXPECT_EQ(deleted.uri(), "corv://recordings/" + id);
    EXPECT_EQ(deleted.freed_bytes(), expected);
    EXPECT_FALSE(std::filesystem::exists(f.root + "/" + id));
    // A playback that has ended is announced with its state unspecified. Matching the id as well
    // keeps the other playback's events from ending the wait.
    const auto seen = popUntil(events, [&](const corvane::v1::Event& e) {
        return e.has_playback() && e.playback().playback_id() == playing.playback_id() &&
               e.playback().state() == corvane::v1::PLAYBACK_STATE_UNSPECIFIED;
    });
    ASSERT_FALSE(seen.empty());
    // The last event popped is the one that matched, and it must name the deleter, not the client
    // that was listening.
    EXPECT_EQ(seen.back()->caused_by().client_id(), deleter.id);
    ASSERT_EQ(f.store->playbackProtos().size(), 1u); // the other recording plays on
    // The playback was asked for by the whole recording's URI, but reports the part it is playing,
    // hence the /2.
    EXPECT_EQ(f.store->playbackProtos()[0].resource_uri(), "corv://recordings/" + other + "/2");

    // With the directory gone, a second delete is answered like one for a job that never existed.
    EXPECT_EQ(errorOf([&] { f.resources.remove("corv://recordings/" + id, deleter); }),
              EngineError::jobNotFound(id));
}

} // namespace
} // namespace corvane::server
