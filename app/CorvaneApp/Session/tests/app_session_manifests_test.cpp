/*
 * Checks how a session reads manifests, recording listings and level graphs through a fake daemon,
 * and what it forgets when recordings disappear. A read puts an entry in an in-flight map, the
 * fake turns the URI into a path under a temporary store, and the result reaches the fields while
 * the queue runs, which `waitFor` does until its condition holds. Failures are remembered so that
 * they are not retried at once. Most tests also check the `record` log lines or the announced
 * fields, so the order of settling and asserting matters.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "SessionHarness.hpp"
#include "TuneFakes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;
using testing::OpenSession;
using testing::SessionHarness;

// The frequency travels as decimal text in the metadata, not as a number.
v1::Resource listed(const std::string& id, uint64_t hz) {
    v1::Resource r;
    r.set_uri("corv://recordings/" + id);
    r.set_kind(v1::RECORDING);
    r.set_originating_job_id(id);
    (*r.mutable_metadata())["frequency_hz"] = std::to_string(hz);
    (*r.mutable_metadata())["mode"] = "NFM";
    return r;
}

// A mono 16-bit WAV of `n` samples at half scale.
std::string wav(size_t n) {
    // Appends the lowest byte first, as WAV requires: 48000 is 0xBB80, so four bytes come out as
    // 80 BB 00 00.
    const auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((v >> (8 * i)) & 0xff);
        }
    };
    std::string fmt;
    // In order: PCM, one channel, 48000 samples a second, 48000 × 2 = 96000 bytes a second, 2
    // bytes a frame, 16 bits a sample.
    le(fmt, 1, 2);
    le(fmt, 1, 2);
    le(fmt, 48000, 4);
    le(fmt, 96000, 4);
    le(fmt, 2, 2);
    le(fmt, 16, 2);
    std::string data;
    for (size_t i = 0; i < n; ++i) {
        // 16384 is half of 32768, the full scale of 16 bits.
        le(data, 16384, 2);
    }
    std::string out = "RIFF";
    // The RIFF size counts everything after itself: for 4800 samples, 4 + 8 + 16 + 8 + 9600 = 9636
    // bytes.
    le(out, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()), 4);
    out += "WAVEfmt ";
    le(out, static_cast<uint32_t>(fmt.size()), 4);
    out += fmt + "data";
    le(out, static_cast<uint32_t>(data.size()), 4);
    return out + data;
}

// The daemon's store on disk: one folder a recording, each with its manifest and parts; the fake
// resolves recording and part URIs into it.
struct ManifestsTest : ::testing::Test {
    tools::testing::TuneFake fake;
    SessionHarness h;
    OpenSession& s = h.open();
    // Declared after the fake, whose directory it is built from.
    std::filesystem::path store = std::filesystem::path(fake.dir()) / "rec";

    ManifestsTest() {
        s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
        // The callback holds its own copy of the store path. A part URI is tried first and a
        // recording URI second; without a folder for the id there is no path, which the session
        // sees as a failed read.
        fake.onResolve = [dir = store](const std::string& uri) -> std::optional<std::string> {
            const auto part = RecordingPartRef::parse(uri);
            const auto id = part ? std::optional(part->jobID) : RecordingPartRef::recordingID(uri);
            if (!id || !std::filesystem::exists(dir / *id)) {
                return std::nullopt;
            }
            // Only the folder was checked, so a part whose WAV file is missing still resolves, and
            // the failure comes later, when the file is read.
            return part ? (dir / *id / ("part" + std::to_string(part->part) + ".wav")).string() : (dir / *id).string();
        };
    }
    ~ManifestsTest() override { s.stop(); }

    // recording.json of `id` with parts of the given sample counts; squelch NaN is left out (auto).
    void write(const std::string& id, std::vector<uint64_t> samples) {
        // Writing an id again replaces its manifest, as an existing folder is accepted and the
        // stream truncates the file. No WAV files are made here.
        std::filesystem::create_directories(store / id);
        std::string parts;
        for (size_t i = 0; i < samples.size(); ++i) {
            parts += (i ? "," : "") + std::string("{\"part\":") + std::to_string(i + 1) + ",\"file\":\"part" +
                     std::to_string(i + 1) + ".wav\",\"start_sample\":0,\"end_sample\":" +
                     std::to_string(samples[i]) + ",\"samples\":" + std::to_string(samples[i]) + "}";
        }
        // The temporary stream closes at the end of the statement, so the whole manifest is on
        // disk before a read starts.
        std::ofstream(store / id / "recording.json")
            << "{\"job_id\":\"" << id << "\",\"uri\":\"corv://recordings/" << id << "\",\"parts\":[" << parts << "]}";
    }
    // A failed assertion leaves only this helper, not the calling test, which goes on with its
    // next line.
    void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(h.runQueuedUntil(done)); }
    std::vector<std::string> record() const { return h.log->linesOf("record"); }
};

TEST_F(ManifestsTest, AManifestIsReadOnceAndStoredOnlyWhenItChanged) {
    write("job_a", {4800, 9600});
    s.readManifestIfNeeded("job_a");
    // The queue has not run yet, so the second call finds the first read still in flight and
    // starts none.
    s.readManifestIfNeeded("job_a");
    EXPECT_EQ(s.fields().manifestLoads.size(), 1u) << "one read in flight";
    waitFor([&] { return s.fields().manifests.contains("job_a"); });
    EXPECT_EQ(s.fields().manifests.at("job_a").parts.size(), 2u);
    EXPECT_TRUE(std::isnan(s.fields().manifests.at("job_a").squelchDBFS));
    EXPECT_EQ(record(), std::vector<std::string>{"job_a: 2 parts read from " + (store / "job_a").string()});
    h.settle();

    // Cached: not read again unless stale. A stale re-read of the same auto-squelch (NaN) manifest
    // stores nothing and announces nothing.
    s.readManifestIfNeeded("job_a");
    EXPECT_TRUE(s.fields().manifestLoads.empty());
    // The stale mark forces the read although the manifest is cached. NaN is not equal to itself,
    // so a plain comparison of the squelch would take the unchanged manifest for a new one and
    // announce it.
    s.f_.staleManifests.insert("job_a");
    s.readManifestIfNeeded("job_a");
    waitFor([&] { return s.fields().manifestLoads.empty(); });
    for (const FieldSet& f : h.settle()) {
        EXPECT_FALSE(f.contains(Field::manifests));
    }
    // One call for the first read and one for the stale one; the cached request in between made
    // none.
    EXPECT_EQ(fake.count("ResolveLocalPath"), 2u);

    // The same number of parts with a grown one replaces it without a line, and drops that part's graph.
    s.f_.levelGraphs = {{"corv://recordings/job_a/1", {0.5f}}, {"corv://recordings/job_a/2", {0.5f}}};
    // Part 1 keeps its 4800 samples and its graph. Part 2 grows from 9600 to 19200, so the graph
    // drawn from its shorter form no longer fits.
    write("job_a", {4800, 19200});
    s.f_.staleManifests.insert("job_a");
    s.readManifestIfNeeded("job_a");
    waitFor([&] { return s.fields().manifestLoads.empty(); });
    EXPECT_EQ(s.fields().manifests.at("job_a").parts[1].samples, 19200u);
    // Still the line of the first read: there are 2 parts as before, so the change is stored
    // silently.
    EXPECT_EQ(record().size(), 1u);
    EXPECT_TRUE(s.fields().levelGraphs.contains("corv://recordings/job_a/1"));
    EXPECT_FALSE(s.fields().levelGraphs.contains("corv://recordings/job_a/2"));
}

TEST_F(ManifestsTest, AFailedReadWaitsForTheNextListing) {
    // There is no folder with this id, so the fake resolves no path.
    s.readManifestIfNeeded("job_gone");
    waitFor([&] { return s.fields().manifestLoads.empty(); });
    EXPECT_EQ(s.fields().failedManifests, std::set<std::string>{"job_gone"});
    EXPECT_TRUE(record().at(0).starts_with("manifest of job_gone not read: no recording corv://recordings/job_gone"))
        << record().at(0);
    s.readManifestIfNeeded("job_gone");
    EXPECT_TRUE(s.fields().manifestLoads.empty()) << "not tried again";

    // A manifest that does not decode fails the same way.
    std::filesystem::create_directories(store / "job_bad");
    // The id is a number where text is expected, so the file is found but decoding fails.
    std::ofstream(store / "job_bad" / "recording.json") << "{\"job_id\":7}";
    s.readManifestIfNeeded("job_bad");
    waitFor([&] { return s.fields().manifestLoads.empty(); });
    EXPECT_TRUE(s.fields().failedManifests.contains("job_bad"));

    // A stale mark reads again even a failed one; a listing empties the failures.
    s.f_.staleManifests.insert("job_gone");
    // The id is still among the failures here; the stale mark outweighs that and a read starts.
    s.readManifestIfNeeded("job_gone");
    EXPECT_EQ(s.fields().manifestLoads.size(), 1u);
    waitFor([&] { return s.fields().manifestLoads.empty(); });
    s.reloadRecordings();
    waitFor([&] { return s.fields().failedManifests.empty(); });
}

TEST_F(ManifestsTest, AnEqualListingAnnouncesNothingButPrunes) {
    fake.recordings({listed("job_a", 446'006'250)});
    s.reloadRecordings();
    waitFor([&] { return s.fields().recordings.size() == 1; });
    // Clears the announcement of the first listing, so any `recordings` change seen later comes
    // from the second.
    h.settle();
    // job_x is not in the listing, so its manifest must go even though the listing itself is
    // unchanged.
    s.f_.manifests = {{"job_a", testing::manifestOf("job_a", {})}, {"job_x", testing::manifestOf("job_x", {})}};
    s.f_.failedSpeech.insert("job_a");
    s.reloadRecordings();
    // An equal listing announces no recordings to wait for, so the emptied speech failures serve
    // as the sign that it has been handled.
    waitFor([&] { return s.fields().failedSpeech.empty(); });
    for (const FieldSet& f : h.settle()) {
        EXPECT_FALSE(f.contains(Field::recordings));
    }
    // Two listings were read, but only the first, which changed something, wrote a line.
    EXPECT_EQ(record(), std::vector<std::string>{"1 recordings listed"});
    EXPECT_EQ(s.fields().manifests.size(), 1u);
    EXPECT_TRUE(s.fields().manifests.contains("job_a"));
}

TEST_F(ManifestsTest, PruningForgetsWhatBelongsToRecordingsThatAreGone) {
    struct Case {
        const char* name;
        std::optional<std::string> selected;
        std::optional<std::string> selectedAfter;
    };
    const Case cases[] = {
        {"a kept part stays", "corv://recordings/job_a/1", "corv://recordings/job_a/1"},
        {"a gone part goes", "corv://recordings/job_x/1", std::nullopt},
        {"a gone recording goes", "corv://recordings/job_x", std::nullopt},
        {"one that does not parse stays", "notes", "notes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only job_a is listed, so everything stored under job_x below belongs to a recording that
        // is gone.
        s.setRecordings({testing::recording("job_a", 446'006'250)});
        s.f_.manifests = {{"job_a", testing::manifestOf("job_a", {})}, {"job_x", testing::manifestOf("job_x", {})}};
        s.f_.speechLines = {{"job_a", {}}, {"job_x", {}}};
        s.f_.staleManifests = {"job_a", "job_x"};
        // A graph key that names no recording is dropped with those of job_x, unlike a selected
        // part that does not parse, which stays.
        s.f_.levelGraphs = {{"corv://recordings/job_a/1", {}}, {"corv://recordings/job_x/2", {}}, {"odd", {}}};
        s.f_.failedManifests = {"job_x"};
        s.f_.selectedPartURI = c.selected;
        s.prunePage();
        EXPECT_EQ(s.fields().manifests.size(), 1u);
        EXPECT_EQ(s.fields().speechLines.size(), 1u);
        EXPECT_EQ(s.fields().staleManifests, std::set<std::string>{"job_a"});
        EXPECT_EQ(s.fields().levelGraphs.size(), 1u);
        EXPECT_TRUE(s.fields().levelGraphs.contains("corv://recordings/job_a/1"));
        // Pruning leaves failures alone; a listing is what empties them.
        EXPECT_EQ(s.fields().failedManifests, std::set<std::string>{"job_x"}) << "not touched";
        EXPECT_EQ(s.fields().selectedPartURI, c.selectedAfter);
    }
}

// The first call starts a listing, and the nine made while it runs collapse into the single flag
// `recordingsAgain`, giving 2 listings instead of 10.
TEST_F(ManifestsTest, TenJobChangesDuringOneListingGiveOneMore) {
    fake.recordings({listed("job_a", 446'006'250)});
    for (int i = 0; i < 10; ++i) {
        s.reloadRecordings();
    }
    // The count alone is not enough, since it reaches 2 when the second listing is asked for,
    // before its answer has been handled.
    waitFor([&] { return fake.count("ListResources") == 2 && s.fields().recordingsLoad->done(); });
    h.settle();
    // Counted again after settling, so that a third listing started by the second would show.
    EXPECT_EQ(fake.count("ListResources"), 2u);
    EXPECT_FALSE(s.fields().recordingsAgain);
}

TEST_F(ManifestsTest, ALevelGraphIsReadOnceAndAFailureIsKept) {
    write("job_a", {4800, 4800});
    std::ofstream(store / "job_a" / "part1.wav", std::ios::binary) << wav(4800);
    PartRow one;
    one.uri = "corv://recordings/job_a/1";
    one.seconds = 10;
    s.loadLevelGraph(one);
    // The second call comes while the first read is in flight, so the daemon is asked for the path
    // once.
    s.loadLevelGraph(one);
    waitFor([&] { return s.fields().levelGraphs.contains(one.uri); });
    EXPECT_EQ(fake.count("ResolveLocalPath"), 1u);
    ASSERT_EQ(s.fields().levelGraphs.at(one.uri).size(), 16u);
    // Every sample is at half scale, yet the expected value is about 0.9 and not 0.5: the graph
    // does not hold the plain ratio of amplitudes.
    EXPECT_NEAR(s.fields().levelGraphs.at(one.uri)[0], 0.9f, 0.01f);

    PartRow two = one;
    two.uri = "corv://recordings/job_a/2"; // no WAV file
    s.loadLevelGraph(two);
    waitFor([&] { return s.fields().levelGraphs.contains(two.uri); });
    // A failure is stored as an empty graph under the part's URI. The entry's presence is what
    // stops the later call from reading again.
    EXPECT_TRUE(s.fields().levelGraphs.at(two.uri).empty());
    EXPECT_EQ(record().back(), "no level graph for corv://recordings/job_a/2");
    s.loadLevelGraph(two);
    EXPECT_TRUE(s.fields().levelGraphLoads.empty()) << "a failed graph is not read again";
}

TEST_F(ManifestsTest, TheInspectedPartIsOnlyInTheLibrary) {
    RecordingPart p;
    p.part = 2;
    s.setRecordings({testing::recording("job_a", 446'006'250)});
    s.f_.manifests = {{"job_a", testing::manifestOf("job_a", {p})}};
    s.f_.selectedPartURI = "corv://recordings/job_a/2";
    EXPECT_FALSE(s.inspectedPart()) << "on the radio";
    // Only the place changes, written directly, so the selected part is the same one that gave
    // nothing on the radio.
    s.f_.place = WindowPlace::library;
    ASSERT_TRUE(s.inspectedPart());
    EXPECT_EQ(s.inspectedPart()->part.part, 2);
    // The manifest holds part 2 alone, so a well-formed URI for part 3 finds nothing.
    s.f_.selectedPartURI = "corv://recordings/job_a/3";
    EXPECT_FALSE(s.inspectedPart()) << "no such part";
    s.f_.selectedPartURI.reset();
    // With nothing selected, the part being played is inspected instead.
    s.f_.partPlayback.playingURI = "corv://recordings/job_a/2";
    EXPECT_TRUE(s.inspectedPart()) << "the playing part";

    // The first call opens the day and the second closes it, leaving no entry behind.
    s.toggleOpened("2026-12-01");
    EXPECT_EQ(s.fields().openedDays, std::set<std::string>{"2026-12-01"});
    s.toggleOpened("2026-12-01");
    EXPECT_TRUE(s.fields().openedDays.empty());
}

} // namespace
} // namespace corvane::app
