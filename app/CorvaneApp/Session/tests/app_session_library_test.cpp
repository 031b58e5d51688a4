/*
 * Drives a session connected to a fake daemon and checks how the recordings library picks a
 * channel, what its page reads, and when prepared speech is discarded. The tests act through the
 * session's setters, or write `s.f_` directly to set up a state without the setters' reactions,
 * and then look at `fields()`. Work the page starts is judged by its entries in the in-flight
 * maps, before the queue runs. `h.settle()` runs the queue and returns the announced changes as
 * sets of fields, so a test about announcements settles once beforehand to clear what its setup
 * caused.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "SessionHarness.hpp"
#include "TuneFakes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;

using testing::recording;

// Parts are numbered from 1 and everything else keeps its default, so two calls with the same
// arguments build equal manifests, and a call with 3 instead of 2 differs by one part more.
RecordingManifest manifest(std::string id, int64_t parts) {
    RecordingManifest m;
    m.jobID = std::move(id);
    for (int64_t p = 1; p <= parts; ++p) {
        RecordingPart part;
        part.part = p;
        m.parts.push_back(part);
    }
    return m;
}

// The words of one over of part `part`.
SpeechLine said(int64_t part, int64_t over, std::string text) {
    SpeechLine line;
    line.part = part;
    line.over = over;
    line.text = std::move(text);
    return line;
}

// The member order matters: the session comes from the harness, and the constructor body connects
// it to the fake's socket once all three members exist.
struct LibraryTest : ::testing::Test {
    tools::testing::TuneFake fake;
    SessionHarness h;
    OpenSession& s = h.open();

    LibraryTest() { s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app()); }
    // The destructor body runs before the members are destroyed, so the session stops while the
    // fake daemon and the harness are still there.
    ~LibraryTest() override { s.stop(); }
    // The manifest reads in flight, by recording id.
    std::vector<std::string> reading() const {
        // Ids come out in key order, not in the order the reads began: rec_b, asked for last in
        // one test, is still expected between rec_a and rec_c.
        std::vector<std::string> ids;
        for (const auto& [id, task] : s.fields().manifestLoads) {
            ids.push_back(id);
        }
        return ids;
    }
    // The speech loads in flight, by recording id.
    std::vector<std::string> speechLoading() const {
        std::vector<std::string> ids;
        for (const auto& [id, token] : s.fields().speechLoads) {
            ids.push_back(id);
        }
        return ids;
    }

    // Two channels: 446.00625 MHz with two recordings, the newer rec_a and rec_c, then 145.5 MHz with
    // an older one.
    void listTwoChannels() {
        // The last parameter is the start time in seconds, where a larger number is newer. It
        // hides the fixture's `s` inside the lambda.
        const auto started = [](std::string id, uint64_t hz, int64_t s) {
            RecordingSummary r = recording(std::move(id), hz);
            r.startedAt = RecordingSummary::Time(std::chrono::seconds(s));
            return r;
        };
        // The recording of the other channel sits between the two that belong together, so
        // grouping cannot rely on neighbours in the list.
        s.setRecordings({started("rec_a", 446'006'250, 300), started("rec_b", 145'500'000, 100),
                         started("rec_c", 446'006'250, 200)});
    }
};

// A channel's id is its frequency in hertz as decimal text. One hertz apart is already another
// channel, while rec_a and rec_c join although rec_b lies between them.
TEST_F(LibraryTest, TheListedRecordingsGroupByExactFrequency) {
    s.setRecordings({recording("rec_a", 446'006'250), recording("rec_b", 446'006'251),
                     recording("rec_c", 446'006'250)});
    const auto channels = s.recordingChannels();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].id(), "446006250");
    ASSERT_EQ(channels[0].recordings.size(), 2u);
    EXPECT_EQ(channels[0].recordings[1].jobID, "rec_c");
    EXPECT_EQ(channels[1].id(), "446006251");
}

TEST_F(LibraryTest, EnteringTheLibraryKeepsAValidChannelElseSelectsTheFirst) {
    // No recordings: nothing is selected and nothing is read.
    s.setPlace(WindowPlace::library);
    EXPECT_EQ(s.fields().selectedRecordingChannel, std::nullopt);
    EXPECT_FALSE(s.recordingsPageShown());
    EXPECT_TRUE(reading().empty());
    EXPECT_TRUE(speechLoading().empty());
    EXPECT_FALSE(s.fields().speechDecoderRead);

    // A channel that is gone gives way to the first one, and the part selected on it goes.
    s.setPlace(WindowPlace::radio);
    // No listed recording has this id as its channel. The over is set last because selecting
    // another part clears it.
    s.setSelectedRecordingChannel("7");
    s.setSelectedPartURI("corv://recordings/rec_x/1");
    s.setSelectedOver(2);
    listTwoChannels();
    // Clears the announcements of the setup, so that the first set returned by the next settle is
    // the change made by entering the library.
    h.settle();
    s.setPlace(WindowPlace::library);
    EXPECT_EQ(s.fields().selectedRecordingChannel, "446006250");
    EXPECT_EQ(s.fields().selectedPartURI, std::nullopt);
    EXPECT_EQ(s.fields().selectedOver, std::nullopt);
    // One change holds the place and the selection it moved; an answer of a call the page made can
    // land while the queue runs and is a change of its own, which holds none of them.
    const auto announced = h.settle();
    // A fatal check, because the loop below reads the first element.
    ASSERT_FALSE(announced.empty());
    for (Field f : {Field::place, Field::selectedRecordingChannel, Field::selectedPartURI, Field::selectedOver}) {
        EXPECT_TRUE(announced[0].contains(f));
        for (size_t later = 1; later < announced.size(); ++later) {
            EXPECT_FALSE(announced[later].contains(f)) << "change " << later;
        }
    }

    // A valid selection stays when the library is entered again.
    s.setSelectedRecordingChannel("145500000");
    // Going to the radio first makes the next call a real entry into the library, which is when
    // the selection is checked again.
    s.setPlace(WindowPlace::radio);
    s.setPlace(WindowPlace::library);
    EXPECT_EQ(s.fields().selectedRecordingChannel, "145500000");
}

TEST_F(LibraryTest, ThePageAsksForEveryManifestAndTheSpeechItLacks) {
    listTwoChannels();
    s.f_.speechLines["rec_a"] = {said(1, 1, "CQ")};
    s.setPlace(WindowPlace::library);
    // Entering selects the channel, whose reaction follows the page, and the place follows it again:
    // one read a manifest, one query for the speech it lacks, and the decoder read once.
    EXPECT_EQ(reading(), (std::vector<std::string>{"rec_a", "rec_c"}));
    // rec_a already has speech lines, so rec_c is the only recording of the channel left to query.
    EXPECT_EQ(speechLoading(), std::vector<std::string>{"rec_c"});
    EXPECT_EQ(s.fields().speechTokens, 1u);
    EXPECT_TRUE(s.fields().speechDecoderRead);

    // Every recording with speech: no query.
    s.f_.speechLines["rec_b"] = {};
    // An empty list of lines still counts as speech: the entry's presence decides, not its length.
    // So rec_b is read for its manifest but starts no query, and the token count stays at 1.
    s.setSelectedRecordingChannel("145500000");
    // Changing the channel does not cancel reads already begun; the queue has not run since, so
    // rec_a and rec_c are still in flight.
    EXPECT_EQ(reading(), (std::vector<std::string>{"rec_a", "rec_b", "rec_c"}));
    EXPECT_EQ(s.fields().speechTokens, 1u);
}

TEST_F(LibraryTest, OnTheRadioOrWithoutAChannelThePageReadsNothing) {
    listTwoChannels();
    // Two different channels are chosen so that the selection really changes while the radio is
    // shown, and even that must start no read.
    s.setSelectedRecordingChannel("446006250");
    s.setSelectedRecordingChannel("145500000");
    s.setPlace(WindowPlace::radio);
    EXPECT_TRUE(reading().empty());
    EXPECT_TRUE(speechLoading().empty());
    EXPECT_FALSE(s.fields().speechDecoderRead);

    // Shown in the library but naming no listed channel.
    s.setSelectedRecordingChannel("1");
    // The place is written past its setter, since entering the library through `setPlace` would
    // replace the unlisted channel with the first one. `followPage` then has to be called by hand.
    s.f_.place = WindowPlace::library;
    s.followPage();
    EXPECT_TRUE(s.recordingsPageShown());
    EXPECT_TRUE(reading().empty());
}

TEST_F(LibraryTest, TheSameChannelAgainNeitherClearsThePartNorFollowsThePage) {
    listTwoChannels();
    s.setPlace(WindowPlace::library);
    s.setSelectedPartURI("corv://recordings/rec_a/1");
    s.setSelectedOver(3);
    h.settle();
    // A manifest read asks the daemon for a local path, so the number of these calls shows whether
    // the page was followed again.
    const auto manifestReads = fake.count("ResolveLocalPath");
    const uint64_t queries = s.fields().speechTokens;
    // This channel is already selected: entering the library chose it as the first one.
    s.setSelectedRecordingChannel("446006250");
    EXPECT_EQ(s.fields().selectedPartURI, "corv://recordings/rec_a/1");
    EXPECT_EQ(s.fields().selectedOver, 3);
    EXPECT_EQ(s.fields().speechTokens, queries);
    EXPECT_EQ(fake.count("ResolveLocalPath"), manifestReads);
    EXPECT_TRUE(h.settle().empty());
}

// The over survives only when the old and new part are equal, and two absent parts count as equal.
TEST_F(LibraryTest, AnotherPartClearsTheOverTheSamePartKeepsIt) {
    struct Case {
        const char* name;
        std::optional<std::string> from;
        std::optional<std::string> to;
        bool overKept;
    };
    const std::string one = "corv://recordings/rec_a/1";
    const std::string two = "corv://recordings/rec_a/2";
    const Case cases[] = {
        {"the same part", one, one, true},
        {"another part", one, two, false},
        {"no part to a part", std::nullopt, one, false},
        {"a part to none", one, std::nullopt, false},
        {"none to none", std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // The starting part is written directly and the over set after it, so the last setter is
        // the only step that can clear the over.
        s.f_.selectedPartURI = c.from;
        s.setSelectedOver(4);
        s.setSelectedPartURI(c.to);
        EXPECT_EQ(s.fields().selectedOver, c.overKept ? std::optional(4) : std::nullopt) << c.name;
    }
}

TEST_F(LibraryTest, ChangedManifestsAndSpeechDropOnlyTheirRecordingsPreparedSpeech) {
    // One value serves every recording, because the test looks only at which ids remain in the
    // cache.
    const RecordingSpeech prepared({said(1, 1, "CQ")}, nullptr);
    const auto cacheFor = [&](std::vector<std::string> ids) {
        // Each step starts from a refilled cache, since the step before may have dropped entries.
        s.f_.speechCache.clear();
        for (const std::string& id : ids) {
            s.f_.speechCache[id] = prepared;
        }
    };
    const auto cached = [&] {
        std::vector<std::string> out;
        for (const auto& [id, speech] : s.fields().speechCache) {
            out.push_back(id);
        }
        return out;
    };
    // The baseline that the next call is compared with; each later call is in turn compared with
    // the one before it.
    s.setManifests({{"rec_a", manifest("rec_a", 2)}, {"rec_b", manifest("rec_b", 1)}});

    cacheFor({"rec_a", "rec_b", "rec_c"});
    s.setManifests({{"rec_a", manifest("rec_a", 2)}, {"rec_b", manifest("rec_b", 1)}});
    EXPECT_EQ(cached(), (std::vector<std::string>{"rec_a", "rec_b", "rec_c"})) << "read again, the same";

    // rec_a grows from 2 to 3 parts and loses its entry. rec_c has no manifest before or after, so
    // its entry is not touched.
    s.setManifests({{"rec_a", manifest("rec_a", 3)}, {"rec_b", manifest("rec_b", 1)}});
    EXPECT_EQ(cached(), (std::vector<std::string>{"rec_b", "rec_c"})) << "a part more";

    cacheFor({"rec_a", "rec_b", "rec_c"});
    // A manifest that disappears and one that appears both count as changed, so rec_b and rec_c
    // go, while rec_a keeps its 3 parts and its entry.
    s.setManifests({{"rec_a", manifest("rec_a", 3)}, {"rec_c", manifest("rec_c", 1)}});
    EXPECT_EQ(cached(), (std::vector<std::string>{"rec_a"})) << "one gone, one new";

    cacheFor({"rec_a", "rec_b"});
    s.setSpeechLines({{"rec_a", {said(1, 1, "CQ")}}});
    EXPECT_EQ(cached(), (std::vector<std::string>{"rec_b"})) << "first speech of rec_a";
    cacheFor({"rec_a", "rec_b"});
    s.setSpeechLines({{"rec_a", {said(1, 1, "CQ")}}});
    EXPECT_EQ(cached(), (std::vector<std::string>{"rec_a", "rec_b"})) << "the same speech";
    s.setSpeechLines({{"rec_a", {said(1, 1, "CQ"), said(1, 2, "QSL")}}});
    EXPECT_EQ(cached(), (std::vector<std::string>{"rec_b"})) << "a new speech line";
    cacheFor({"rec_a"});
    // The number of lines, their parts and their overs are unchanged, so this drop depends on
    // comparing the text itself.
    s.setSpeechLines({{"rec_a", {said(1, 1, "CQ"), said(1, 2, "QSL 73")}}});
    EXPECT_TRUE(cached().empty()) << "a line's words changed";
}

} // namespace
} // namespace corvane::app
