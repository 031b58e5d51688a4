/*
 * Exercises the store's two upkeep passes on hand-made directories: retention, which deletes
 * finished recordings by age and then by a byte cap, and repair, which closes or drops recordings
 * whose manifest has no ended_by. The tests lay out the directories first, then run retain() or
 * repairUnfinished() on a RecordingStore and compare the remaining files, the rewritten manifest
 * and the captured log. A log capture has to exist before the call whose lines it counts.
 */
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/WAVHeader.hpp"
#include "CorvaneServer/Recording/tests/ChildTestSupport.hpp"
#include "CorvaneServer/Recording/tests/PartWriterTestSupport.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {
namespace {

using namespace testing;

constexpr std::int64_t dayNs = 86'400'000'000'000;
// Large against the manifest beside it, so the caps in the retention table fall between whole
// numbers of recordings: 35,000 holds three, 25,000 two and 15,000 one.
constexpr std::size_t filler = 10'000;

std::string idNamed(char last) {
    return std::string("job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A") + last;
}

// A finished recording with one part file of `filler` bytes, started `daysAgo` days ago plus `tieNs`.
void finished(const std::string& root, char name, double daysAgo, std::int64_t tieNs = 0) {
    // The clock is read afresh in each call, so two recordings given the same daysAgo can still
    // start some nanoseconds apart.
    const auto started = engine::WallClock::realNowNs() - static_cast<std::int64_t>(daysAgo * dayNs) + tieNs;
    const auto directory = writeRecording(
        root, idNamed(name), "\"ended_by\": \"duration\", \"started_at_ns\": " + std::to_string(started));
    writeFile(directory + "/p.wav", std::string(filler, 'x'));
}

// Reduces each entry of the root to the last character of its name, the one in which the ids
// differ. Plain files would count too, so nothing else may be put directly in the root.
std::set<char> survivors(const std::string& root) {
    std::set<char> out;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        out.insert(entry.path().filename().string().back());
    return out;
}

// Each finished recording takes a little over 10,000 bytes, about 40,000 for the four. With a cap
// of 25,000 and A spared, retain() passes over A, deletes B and then C, and stops at about 20,000.
// With 4 days and 15,000, A goes for its age, then B and C for the cap.
TEST(RecordingRetention, AgeThenCapOldestFirst) {
    struct Case {
        const char* name;
        std::uint64_t cap;
        std::uint32_t ageDays;
        std::set<char> keeping;
        std::set<char> expected;
    };
    // A is the oldest (5 days), B 3 days, C and D tie at 1 day (C's name sorts first); E has no
    // manifest and holds more than the cap.
    const std::vector<Case> cases = {
        {"within the cap nothing goes", 100'000, 0, {}, {'A', 'B', 'C', 'D', 'E'}},
        {"the cap stops as soon as the total fits", 35'000, 0, {}, {'B', 'C', 'D', 'E'}},
        {"ties go in name order", 15'000, 0, {}, {'D', 'E'}},
        {"spared ones count but stay", 25'000, 0, {'A'}, {'A', 'D', 'E'}},
        {"a cap of 0 leaves only the spared", 0, 0, {'B'}, {'B', 'E'}},
        {"age goes first, then the cap", 15'000, 4, {}, {'D', 'E'}},
        {"age alone", 100'000, 2, {}, {'C', 'D', 'E'}},
        {"age spares what is kept", 100'000, 2, {'A'}, {'A', 'C', 'D', 'E'}},
    };
    for (const auto& c : cases) {
        TempDir root;
        finished(root.path(), 'A', 5);
        finished(root.path(), 'B', 3);
        finished(root.path(), 'C', 1);
        finished(root.path(), 'D', 1);
        std::filesystem::create_directories(root / idNamed('E'));
        // At 200,000 bytes E exceeds each cap in the table, so counting it towards the total would
        // force deletions even in the first case.
        writeFile(root / idNamed('E') + "/big.wav", std::string(200'000, 'e'));
        // The tie is exact.
        const auto c1 = readTextFile(root / idNamed('C') + "/recording.json");
        // D gets C's manifest with only the id exchanged, so both have the same started_at_ns. The
        // ids are equally long, which keeps the sizes equal too and leaves the name to decide
        // which goes first.
        writeFile(root / idNamed('D') + "/recording.json",
                  std::string(*c1).replace(c1->find(idNamed('C')), idNamed('C').size(), idNamed('D')));

        std::set<std::string> keeping;
        for (char k : c.keeping)
            keeping.insert(idNamed(k));
        engine::ScopedLogCapture log(spdlog::level::info);
        RecordingStore store(root.path(), c.cap, c.ageDays);
        const auto total = store.retain(keeping);
        EXPECT_EQ(survivors(root.path()), c.expected) << c.name;
        std::uint64_t measured = 0;
        // The returned total covers the finished recordings that stay, spared ones included, but
        // not E.
        for (char s : c.expected)
            if (s != 'E')
                measured += RecordingStore::size(root / idNamed(s));
        EXPECT_EQ(total, measured) << c.name;
        EXPECT_EQ(log.count(": the recordings store is over its cap or its age"), 5 - c.expected.size())
            << c.name;
    }
}

std::string wavWithSamples(std::uint32_t samples, bool patched) {
    const auto header = WAVHeader::header(48'000, 1, 16, patched ? samples * 2 : 0);
    return std::string(header.begin(), header.end()) + std::string(samples * 2, '\x02');
}

// Repair keeps the listed part 3 and numbers the files found beside it from 4 on. p2.wav starts at
// 1000, where the listed part ends; 2,400,000 / 48,000 is 50 capture samples for each audio
// sample, so its 144,000 samples end at 7,201,000. p3.cf32 follows from there.
TEST(RecordingRepair, AddsUnlistedPartsOnTheCaptureAxisAfterTheLargestNumber) {
    TempDir root;
    const auto id = idNamed('A');
    const auto directory =
        writeRecording(root.path(), id,
                       "\"sample_rate\": 48000, \"format\": \"wav-s16\", \"bytes\": 100, \"anchors\": "
                       "[{\"host_time_ns\": 1, "
                       "\"sample_rate\": 2400000, \"drift_ppm\": 0, \"from_sample\": 0}], \"parts\": [" +
                           partJSON(3, "p1.wav", 0, 1000, 20) + "]");
    writeFile(directory + "/p1.wav", wavWithSamples(20, true));
    writeFile(directory + "/p2.wav", wavWithSamples(144'000, false)); // left open by a crash
    writeFile(directory + "/p3.cf32", std::string(80, '\0'));
    writeFile(directory + "/p2.json", "{}");
    writeFile(directory + "/recording.json.tmp-Ab12Cd", "{}");

    engine::ScopedLogCapture log(spdlog::level::info);
    RecordingStore store(root.path());
    EXPECT_EQ(store.repairUnfinished(), std::vector<std::string>{id});
    const auto m = manifestOn(directory);
    EXPECT_EQ(m.endedBy, "restart");
    EXPECT_GT(m.endedAtNs, 0);
    ASSERT_EQ(m.parts.size(), 3u);
    const auto& wav = m.parts[1];
    EXPECT_EQ(wav.part, 4);
    EXPECT_EQ(wav.file, "p2.wav");
    EXPECT_EQ(wav.samples, 144'000u);
    EXPECT_EQ(wav.startSample, 1000u);
    EXPECT_EQ(wav.endSample, 1000u + 7'200'000u) << "audio samples at 50 capture samples each";
    EXPECT_EQ(wav.bytes, 44u + 288'000u);
    EXPECT_FALSE(wav.peakDbfs || wav.writtenMs || wav.gaps);
    const auto& iq = m.parts[2];
    EXPECT_EQ(iq.part, 5);
    // A cf32 sample takes 8 bytes, so 80 bytes are 10 samples, and each spans one capture sample.
    EXPECT_EQ(iq.samples, 10u);
    EXPECT_EQ(iq.startSample, wav.endSample);
    EXPECT_EQ(iq.endSample, wav.endSample + 10);
    EXPECT_EQ(m.bytes, 100u + 288'044u + 80u);
    EXPECT_FALSE(WAVHeader::needsRepair(directory + "/p2.wav"));
    // Finished now: a second start leaves it alone.
    EXPECT_TRUE(store.repairUnfinished().empty());
}

// Without anchors the manifest gives no capture rate to convert audio samples with, so the part
// keeps its 480 samples but starts and ends at the same capture sample. With no part listed,
// numbering starts at 1.
TEST(RecordingRepair, AudioWithoutACaptureRateGetsAnEmptySpan) {
    TempDir root;
    const auto directory = writeRecording(root.path(), idNamed('A'), "\"sample_rate\": 48000");
    writeFile(directory + "/p.wav", wavWithSamples(480, false));
    RecordingStore store(root.path());
    store.repairUnfinished();
    const auto part = manifestOn(directory).parts.at(0);
    EXPECT_EQ(part.samples, 480u);
    EXPECT_EQ(part.startSample, part.endSample);
    EXPECT_EQ(part.part, 1);
}

// An unfinished recording is deleted when it holds no samples, or when keep is false even though
// there is audio. A missing keep counts as true. The finished case has no parts at all and still
// survives, so ended_by outranks both reasons.
TEST(RecordingRepair, DropsWhatHeardNothingAndUnkeptClips) {
    struct Case {
        const char* name;
        std::string members;
        std::string partFile;
        std::string partContent;
        bool survives;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"a lone 44-byte part", "", "p.wav", wavWithSamples(0, false), false,
         "the recording the last daemon left heard nothing"},
        {"no parts at all", "", "", "", false, "the recording the last daemon left heard nothing"},
        {"keep false", "\"keep\": false", "p.wav", wavWithSamples(100, false), false,
         "the clips of a decode job that was not kept, left by the last daemon"},
        {"keep absent is a record job", "", "p.wav", wavWithSamples(100, false), true, nullptr},
        {"keep true", "\"keep\": true", "p.wav", wavWithSamples(100, false), true, nullptr},
        {"finished ones are left alone", "\"ended_by\": \"duration\"", "", "", true, nullptr},
    };
    for (const auto& c : cases) {
        TempDir root;
        const auto id = idNamed('A');
        const auto directory = writeRecording(root.path(), id, c.members);
        if (!c.partFile.empty())
            writeFile(directory + "/" + c.partFile, c.partContent);
        engine::ScopedLogCapture log(spdlog::level::info);
        RecordingStore store(root.path());
        const auto closed = store.repairUnfinished();
        EXPECT_EQ(std::filesystem::exists(directory), c.survives) << c.name;
        const bool finishedBefore = c.members.find("ended_by") != std::string::npos;
        // In this table the result names a dropped recording as well as a closed one; only the one
        // finished beforehand is absent.
        EXPECT_EQ(closed, finishedBefore ? std::vector<std::string>{} : std::vector<std::string>{id})
            << c.name;
        if (c.log) {
            EXPECT_EQ(log.count("dropping " + directory + ": " + c.log), 1u) << c.name;
        }
    }
}

// A full 64 KiB file system makes the manifest write fail while the old manifest stays readable.
// The report joins the number of closed ids, ended_by, the count of warnings and whether the audio
// exists, so "0||1|1" means nothing closed, ended_by still empty, one warning, audio kept.
TEST(RecordingRepair, AManifestThatCannotBeRewrittenStaysUnfinishedAndOutOfTheResult) {
    TempDir dir;
    const auto mountPoint = dir.path();
    const auto result = inChild([&] {
        if (!mountSmallTmpfs(mountPoint, "size=64k"))
            return std::string("skip");
        const auto directory = writeRecording(mountPoint, idNamed('A'), "");
        writeFile(directory + "/p.wav", wavWithSamples(100, false));
        // Fill what is left of the file system.
        std::ofstream fill(mountPoint + "/fill");
        const std::string block(1024, 'f');
        // Flushing after each 1,024-byte block makes the full file system show up in the stream
        // state, which ends the loop.
        while (fill.write(block.data(), block.size()) && fill.flush())
            ;
        engine::ScopedLogCapture log(spdlog::level::warn);
        RecordingStore store(mountPoint);
        const auto closed = store.repairUnfinished();
        const auto after = manifestOn(directory);
        return std::to_string(closed.size()) + "|" + after.endedBy + "|" +
               std::to_string(log.count(directory + ": could not close the manifest (")) + "|" +
               std::to_string(std::filesystem::exists(directory + "/p.wav"));
    });
    if (result.status == skipStatus)
        GTEST_SKIP() << "no private mount namespace for a small tmpfs here";
    EXPECT_EQ(result.report, "0||1|1");
}

} // namespace
} // namespace corvane::server
