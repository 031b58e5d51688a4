/*
 * Drives a part writer through opening, appending, closing and finishing parts, and compares the
 * files, sidecars and manifest it leaves with expected values. The fixture's helpers make a writer
 * in a job directory under a temporary root and give it an anchor, so that capture sample 0 has a
 * known host time. Positions handed to the writer count capture samples at 2.4 MHz while audio is
 * stored at 48 kHz, so 50 positions span one audio frame. A part is listed in the manifest once it
 * is closed, which is why the tests close a part before they look at it.
 */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/WAVHeader.hpp"
#include "CorvaneServer/Recording/tests/PartWriterTestSupport.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/DSP/Levels/CaptureLevelMeter.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {
namespace {

using namespace testing;

constexpr std::uint64_t captureRate = 2'400'000;
const std::string capture = "cap_1";

class PartWriterTest : public ::testing::Test {
protected:
    void SetUp() override { useUTC(); }

    // Points `directory` at the new writer's job, so a test that makes several writers must check
    // one before it makes the next. The job ID is read before the manifest is moved away.
    std::unique_ptr<PartWriter> audioWriter(RecordingManifest m = audioManifest(newJobID())) {
        directory = root / m.jobID;
        auto writer = std::make_unique<PartWriter>(directory, std::move(m), capture, 162'550'000);
        writer->noteAnchor({marchHostNs, captureRate, 0}, capture, 0);
        return writer;
    }
    std::unique_ptr<PartWriter> iqWriter() {
        auto m = iqManifest(newJobID());
        directory = root / m.jobID;
        auto writer = std::make_unique<PartWriter>(directory, std::move(m), capture, 162'000'000);
        writer->noteAnchor({marchHostNs, captureRate, 0}, capture, 0);
        return writer;
    }
    // The fallback text makes a missing file show up as a mismatch rather than pass for an empty
    // one.
    std::string contentOf(const RecordingPart& part) const {
        return readTextFile(directory + "/" + part.file).value_or("<missing>");
    }

    TempDir root;
    // The job directory of the writer made last, which the checks on disk read from.
    std::string directory;
};

// Needs at least a whole header in `wav`, since the subtraction is unsigned. The samples are
// copied out because the text's bytes need not be aligned for 16-bit access.
std::vector<std::int16_t> samplesOf(const std::string& wav) {
    std::vector<std::int16_t> out((wav.size() - WAVHeader::size) / 2);
    if (!out.empty())
        std::memcpy(out.data(), wav.data() + WAVHeader::size, out.size() * 2);
    return out;
}

// A view, not a copy: the vector must outlive the use of the span.
std::span<const std::byte> bytesOf(const std::vector<float>& pairs) {
    return std::as_bytes(std::span<const float>(pairs));
}

TEST_F(PartWriterTest, NamesEachPartByItsFirstSampleTimeFrequencyAndLabel) {
    struct Case {
        const char* name;
        RecordingManifest manifest;
        std::string expected;
    };
    // An empty mode is named REC and a frequency of 0 is printed as 0.000MHz, so the name keeps
    // its shape.
    auto noMode = audioManifest(newJobID());
    noMode.mode.clear();
    noMode.frequencyHz = 0;
    const std::vector<Case> cases = {
        {"audio", audioManifest(newJobID()), "2025-03-14_09-30-06_162.550MHz_NFM_001.wav"},
        {"no mode, no frequency", noMode, "2025-03-14_09-30-06_0.000MHz_REC_001.wav"},
        {"iq", iqManifest(newJobID()), "2025-03-14_09-30-06_162.000MHz_IQ_001.cf32"},
    };
    for (const auto& c : cases) {
        // Each case gets 162'550'000 as the writer's fourth argument, yet the IQ name says
        // 162.000MHz: the name takes its frequency from the manifest.
        auto writer = audioWriter(c.manifest);
        writer->openPart(captureRate); // one second after the anchor's sample 0
        writer->closePart(captureRate + 10);
        const auto m = writer->manifest();
        ASSERT_EQ(m.parts.size(), 1u) << c.name;
        EXPECT_EQ(m.parts[0].file, c.expected) << c.name;
        EXPECT_TRUE(std::filesystem::exists(directory + "/" + c.expected)) << c.name;
    }
}

TEST_F(PartWriterTest, APartWithoutAnAnchoredTimeIsNamedByTheClock) {
    auto m = audioManifest(newJobID());
    directory = root / m.jobID;
    PartWriter writer(directory, m, capture, 0);
    // A host time of 0 stands for an unknown time, so this anchor cannot date the part.
    writer.noteAnchor({0, captureRate, 0}, capture, 0);
    // Taken before the open, as the lower bound for any time the writer reads from the clock
    // itself.
    const auto before = engine::WallClock::nowNs();
    writer.openPart(0);
    writer.closePart(0);
    const auto part = writer.manifest().parts.at(0);
    const std::time_t seconds = before / 1'000'000'000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char year[8];
    // Only the year is compared, so the seconds that may pass between the two clock readings do
    // not matter.
    std::strftime(year, sizeof year, "%Y-", &local);
    EXPECT_TRUE(part.file.starts_with(year)) << part.file;
    // Without any anchor the sidecar dates the part by the clock too, with a zero anchor.
    PartWriter bare(root / "bare", audioManifest(newJobID()), "cap_9", 5);
    bare.openPart(0);
    bare.closePart(0);
    const auto sidecar = sidecarOf(root / "bare", bare.manifest().parts.at(0));
    EXPECT_EQ(sidecar.anchor, (PartSidecar::Anchor{"cap_9", 0, 0, 0}));
    EXPECT_GE(sidecar.createdAtNs, before);
    EXPECT_LE(sidecar.createdAtNs, engine::WallClock::nowNs());
}

TEST_F(PartWriterTest, AudioIsClampedStoredAndMeasured) {
    struct Case {
        const char* name;
        std::vector<float> audio;
        std::vector<std::int16_t> stored;
        std::optional<double> peak, mean;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values are clamped, multiplied by 32767 and rounded: 0.5 gives 16383.5, stored as 16384, and
    // 0.25 gives 8191.75, stored as 8192. Levels are taken after the clamp, so 1.5 peaks at 0
    // dBFS, and silence reads as the floor of -120. A NaN counts as a zero sample in the mean:
    // sqrt(0.25² / 3) is 0.25 / sqrt(3).
    const std::vector<Case> cases = {
        {"no samples", {}, {}, std::nullopt, std::nullopt},
        {"silence", {0, 0, 0, 0}, {0, 0, 0, 0}, -120, -120},
        {"beyond full scale", {1.5f, -1.5f}, {32767, -32767}, 0, 0},
        {"half scale rounds away from zero",
         {0.5f, -0.5f},
         {16384, -16384},
         20 * std::log10(0.5),
         20 * std::log10(0.5)},
        {"NaN is silence, not full scale",
         {nan, 0.25f, nan},
         {0, 8192, 0},
         20 * std::log10(0.25),
         20 * std::log10(0.25 / std::sqrt(3.0))},
    };
    for (const auto& c : cases) {
        auto writer = audioWriter();
        writer->openPart(100);
        writer->append(std::span<const float>(c.audio));
        // The header counts towards `bytes()` from the open on, even when nothing has been
        // appended.
        EXPECT_EQ(writer->bytes(), WAVHeader::size + 2 * c.audio.size()) << c.name;
        writer->closePart(100 + 50 * c.audio.size());
        const auto part = writer->manifest().parts.at(0);
        const auto wav = contentOf(part);
        EXPECT_EQ(samplesOf(wav), c.stored) << c.name;
        EXPECT_EQ(part.samples, c.audio.size()) << c.name;
        EXPECT_EQ(part.bytes, wav.size()) << c.name;
        // There are 48 frames to a millisecond, so even the longest case here, 4 frames or 0.083
        // ms, rounds to 0.
        EXPECT_EQ(part.writtenMs, std::llround(c.audio.size() / 48.0)) << c.name;
        // A part without samples has no level at all, which differs from the -120 of silence. This
        // must stop the test on a mismatch, because the values are dereferenced below.
        ASSERT_EQ(part.peakDbfs.has_value(), c.peak.has_value()) << c.name;
        if (c.peak) {
            EXPECT_NEAR(*part.peakDbfs, *c.peak, 1e-6) << c.name;
            EXPECT_NEAR(*part.meanDbfs, *c.mean, 1e-6) << c.name;
        }
        const auto sidecar = sidecarOf(directory, part);
        EXPECT_EQ(sidecar.recording.peakDbfs, part.peakDbfs) << c.name;
        EXPECT_EQ(sidecar.samples, part.samples) << c.name;
        // A part without samples keeps the header as it was written at the open.
        if (c.audio.empty()) {
            // Built from a pointer and a length, because the header contains zero bytes that would
            // end a C string early.
            EXPECT_EQ(wav,
                      std::string(reinterpret_cast<const char*>(WAVHeader::header(48'000, 1, 16, 0).data()),
                                  WAVHeader::size));
        }
    }
}

TEST_F(PartWriterTest, IQIsWrittenUnchangedWithoutASquelch) {
    auto writer = iqWriter();
    // Seven floats make three I/Q pairs and half of a fourth. The file keeps all 28 bytes, but the
    // half pair is neither counted as a sample nor measured.
    const std::vector<float> iq = {0.3f, 0.4f, 0.0f, 0.1f, 0.0f, 0.0f, 0.7f}; // a trailing lone float
    writer->openPart(0);
    writer->append(bytesOf(iq));
    writer->closePart(3);
    const auto part = writer->manifest().parts.at(0);
    EXPECT_EQ(part.samples, 3u);
    EXPECT_EQ(contentOf(part), std::string(reinterpret_cast<const char*>(iq.data()), iq.size() * 4));
    // Levels are those of the pairs' magnitudes: the loudest is sqrt(0.09 + 0.16) = 0.5. The mean
    // is one of power, (0.25 + 0.01 + 0) / 3, or about -10.6 dB; the lone 0.7 would have raised
    // both.
    EXPECT_NEAR(*part.peakDbfs, 20 * std::log10(0.5), 1e-5);
    EXPECT_NEAR(*part.meanDbfs, 10 * std::log10((0.25 + 0.01) / 3), 1e-5);
    EXPECT_FALSE(part.squelchOpenMs) << "no gate";
    const auto text = readTextFile(directory + "/" + PartSidecar::fileName(part.file));
    const auto json = nlohmann::json::parse(*text);
    EXPECT_FALSE(json["recording"].contains("squelch_dbfs"));
    EXPECT_TRUE(json["recording"]["squelch_opens"].empty());
    EXPECT_EQ(json["center_hz"], 162'000'000);
    EXPECT_EQ(json["anchor"]["sample_rate"], captureRate);
}

TEST_F(PartWriterTest, SquelchOpeningsBelongToThePartTheyCloseIn) {
    auto writer = audioWriter();
    writer->openPart(0);
    writer->noteSquelch(true, 0);
    writer->noteSquelch(false, 240'000);
    writer->noteSquelch(false, 300'000); // a close without an opening
    writer->noteSquelch(true, 480'000);
    // The opening from 480'000 is still pending, so the close ends it at the part's last position:
    // 720'000 samples at 2'400 to the millisecond are the 300 ms counted below.
    writer->closePart(1'200'000);
    writer->openPart(1'200'000);
    writer->closePart(2'400'000);
    const auto m = writer->manifest();
    ASSERT_EQ(m.parts.size(), 2u);
    EXPECT_EQ(m.parts[0].squelchOpens, 2);
    EXPECT_EQ(m.parts[0].squelchOpenMs, 400); // 100 ms + 300 ms at the capture rate
    EXPECT_EQ(sidecarOf(directory, m.parts[0]).recording.squelchOpens,
              (std::vector<PartSidecar::SquelchOpen>{{0, 240'000}, {480'000, 1'200'000}}));
    EXPECT_EQ(m.parts[1].squelchOpens, 0) << "the cut opening is not carried on";
    EXPECT_EQ(m.parts[1].squelchOpenMs, 0);
}

TEST_F(PartWriterTest, ClippingIsCountedFromOneSampleInTenThousand) {
    struct Case {
        const char* name;
        std::vector<engine::CaptureLevelReading> readings;
        std::optional<std::int64_t> clippedMs;
    };
    // A reading counts when at least one sample in 10'000 clipped, and then adds its whole span:
    // 20'000 samples at 2.4 MHz are 8.33 ms, given as 8. A span of 100 samples is 0.04 ms and is
    // raised to 1, so that clipping never shows as none.
    const std::vector<Case> cases = {
        {"1 in 20,000 is noise", {{120'000, 1, 20'000, 1}}, std::nullopt},
        {"2 in 20,000 clips the reading's span", {{120'000, 2, 20'000, 1}}, 8},
        {"under a millisecond is still 1", {{1'000, 1, 100, 1}}, 1},
        {"a repeated reading counts once", {{120'000, 3, 24'000, 1}, {120'000, 3, 24'000, 1}}, 10},
        {"before the part", {{50, 50, 50, 1}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto writer = audioWriter();
        // Readings are noted before the part is open and still count if their position falls
        // inside it. The one at 50 does not, as the part starts at 100.
        for (const auto& reading : c.readings)
            writer->noteLevel(reading, captureRate);
        writer->noteLevel({1'000'000, 1'000, 1'000, 1}, 0); // no rate: ignored
        writer->openPart(100);
        writer->closePart(200'000);
        EXPECT_EQ(writer->manifest().parts.at(0).clippedMs, c.clippedMs) << c.name;
    }
}

TEST_F(PartWriterTest, DroppedRangesMergeAndBecomeOneGapOfThePart) {
    engine::ScopedLogCapture log(spdlog::level::warn);
    auto writer = audioWriter();
    // The two ranges touch and merge into 100 to 300. The part covers 150 to 250 of that, which
    // leaves one gap of 100 samples.
    writer->noteDropped(100, 200);
    writer->noteDropped(200, 300);
    writer->noteDropped(500, 400); // empty
    writer->openPart(150);
    const std::vector<float> audio(4, 0.1f);
    writer->append(std::span<const float>(audio));
    writer->closePart(250);
    const auto m = writer->manifest();
    // The part's gap is a start and a length, while the coverage gap below is a start and an end.
    EXPECT_EQ(m.parts.at(0).gaps, (std::vector<RecordingPartGap>{{150, 100}}));
    ASSERT_EQ(m.coverageGaps.size(), 1u);
    EXPECT_EQ(m.coverageGaps[0], (RecordingGap{150, 250, "samples dropped"}));
    EXPECT_EQ(
        log.count(directory + ": part 1 closed with 1 gap, 100 capture samples dropped; it holds 4 frames"),
        1u);
    // The close has already saved the manifest, so the copy on disk equals the one in memory.
    EXPECT_EQ(manifestOn(directory), m);
}

TEST_F(PartWriterTest, TheCapDropsOldPartsButNeverTheNewestNorAFileOutsideTheRecording) {
    engine::ScopedLogCapture log(spdlog::level::info);
    // A manifest resumed from disk may name anything as a part's file.
    auto m = iqManifest(newJobID());
    // Its 800 bytes count towards the cap, so this entry is the first to be dropped. It leaves the
    // manifest, but its path leads out of the recording directory and the file there must survive.
    RecordingPart outside;
    outside.part = 1;
    outside.file = "../victim.cf32";
    outside.bytes = 800;
    m.parts.push_back(outside);
    m.bytes = 800;
    writeFile(root / "victim.cf32", "keep me");
    directory = root / m.jobID;
    PartWriter writer(directory, m, capture, 0);
    writer.setCap(1'000);
    const std::vector<float> block(200, 0.25f); // 100 frames, 800 bytes
    std::vector<std::string> files;
    // Each new part brings the total to 1'600 bytes, over the cap of 1'000, so the oldest goes
    // each time: part 1, then 2, then 3. Part 4 remains with 800 bytes.
    for (std::uint64_t start : {0, 100, 200}) {
        writer.openPart(start);
        writer.append(bytesOf(block));
        writer.closePart(start + 100);
        files.push_back(writer.manifest().parts.back().file);
    }
    const auto after = writer.manifest();
    ASSERT_EQ(after.parts.size(), 1u);
    EXPECT_EQ(after.parts[0].part, 4);
    EXPECT_EQ(after.bytes, 800u);
    EXPECT_TRUE(std::filesystem::exists(root / "victim.cf32"));
    EXPECT_FALSE(std::filesystem::exists(directory + "/" + files[0]));
    // The sidecar is deleted together with its part's file.
    EXPECT_FALSE(std::filesystem::exists(directory + "/" + PartSidecar::fileName(files[0])));
    EXPECT_TRUE(std::filesystem::exists(directory + "/" + files[2]));
    EXPECT_EQ(log.count("dropped part 2, the oldest, to keep the clips under 1000 bytes"), 1u);
    // Alone over the cap, the newest stays.
    writer.setCap(10);
    writer.openPart(300);
    writer.append(bytesOf(block));
    writer.closePart(400);
    EXPECT_EQ(writer.manifest().parts.size(), 1u);
    EXPECT_EQ(writer.manifest().parts[0].part, 5);
}

TEST_F(PartWriterTest, AFailedOpenUsesUpItsNumber) {
    auto writer = audioWriter();
    const std::string first = "2025-03-14_09-30-05_162.550MHz_NFM_001.wav";
    // A directory under the very name the writer will choose makes the open fail. The name must
    // match exactly: sample 0 falls at 09:30:05 and the first part is number 1.
    std::filesystem::create_directories(directory + "/" + first);
    writer->openPart(0);
    EXPECT_FALSE(writer->isPartOpen());
    EXPECT_EQ(writer->writeFailure(), "could not open " + first + ": Is a directory");
    // Being out of space is reported apart from other failures, so this one leaves it false.
    EXPECT_FALSE(writer->outOfSpace());
    // With no part open the samples are ignored; the close after it lists nothing either.
    writer->append(std::span<const float>(std::vector<float>{0.5f}));
    writer->closePart(10); // nothing open: nothing recorded
    writer->openPart(10);
    EXPECT_TRUE(writer->isPartOpen());
    writer->closePart(20);
    const auto m = writer->manifest();
    ASSERT_EQ(m.parts.size(), 1u);
    // Number 1 went with the failed open, so the first part listed is number 2.
    EXPECT_EQ(m.parts[0].part, 2);
    EXPECT_TRUE(m.parts[0].file.ends_with("_002.wav"));
}

TEST_F(PartWriterTest, TheDirectoriesItMakesArePrivateAndThoseThereStayAsTheyAre) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        bool recordingsThere;
        fs::perms recordingsMode; // of the recordings directory afterwards
    };
    const Case cases[] = {
        {"both missing", false, fs::perms::owner_all},
        {"the recordings directory there, open to others", true,
         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
             fs::perms::others_exec},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string recordings =
            root / (std::string("recordings-") + (c.recordingsThere ? "there" : "missing"));
        if (c.recordingsThere) {
            fs::create_directory(recordings);
            // Set explicitly, because the mode of a newly created directory depends on the
            // process's umask.
            fs::permissions(recordings, c.recordingsMode);
        }
        auto m = audioManifest(newJobID());
        // The path has to be built before `m` is moved into the writer.
        const std::string job = recordings + "/" + m.jobID;
        // No part is opened here: the constructor alone makes the directories and writes the first
        // recording.json.
        PartWriter writer(job, std::move(m), capture, 162'550'000);
        // The mask leaves only the read, write and execute bits, so a set-group-ID bit inherited
        // from a parent directory does not matter.
        EXPECT_EQ(fs::status(recordings).permissions() & fs::perms::all, c.recordingsMode);
        EXPECT_EQ(fs::status(job).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_TRUE(fs::exists(job + "/recording.json"));
    }
}

TEST_F(PartWriterTest, NumberingGoesOnAfterTheListedParts) {
    auto m = audioManifest(newJobID());
    // The highest number comes first, so counting on from the last listed part would give 4
    // instead of 8.
    for (const auto number : {7, 3}) {
        RecordingPart listed;
        listed.part = number;
        listed.file = "listed.wav";
        m.parts.push_back(listed);
    }
    auto writer = audioWriter(m);
    writer->openPart(0);
    writer->closePart(0);
    EXPECT_EQ(writer->manifest().parts.back().part, 8);
}

TEST_F(PartWriterTest, AnAnchorIsListedOnceAndUpgradedOnlyFromHostTimeZero) {
    auto m = audioManifest(newJobID());
    directory = root / m.jobID;
    PartWriter writer(directory, m, capture, 0);
    writer.noteAnchor({0, captureRate, 0}, capture, 50);
    // Same capture and same sample as the anchor before, whose host time was 0: this one replaces
    // it, drift included, instead of adding a second entry.
    writer.noteAnchor({marchHostNs, captureRate, 2.5}, capture, 50);
    EXPECT_EQ(manifestOn(directory).anchors,
              (std::vector<StoredAnchor>{{marchHostNs, captureRate, 2.5, 50, capture}}));
    // The same anchor again, or one with another host time, changes nothing and writes nothing.
    std::filesystem::remove(directory + "/recording.json");
    // With recording.json removed, any save would bring it back, so its absence shows that nothing
    // was written.
    writer.noteAnchor({marchHostNs + 7, captureRate, 0}, capture, 50);
    EXPECT_FALSE(std::filesystem::exists(directory + "/recording.json"));
    // An anchor is told apart by its capture ID as well as its sample, so the same position in
    // another capture makes a new entry.
    writer.noteAnchor({marchHostNs, captureRate, 0}, "cap_2", 50);
    EXPECT_EQ(manifestOn(directory).anchors.size(), 2u);
}

TEST_F(PartWriterTest, FinishEndsOnceWithTheFirstReason) {
    auto writer = audioWriter();
    writer->openPart(0);
    writer->noteGap(0, 10, "squelch closed");
    // Finishing closes the open part at the given position, so no separate close is needed before
    // it.
    writer->finish("duration", 500);
    const auto ended = manifestOn(directory);
    EXPECT_EQ(ended.endedBy, "duration");
    EXPECT_GT(ended.endedAtNs, 0);
    ASSERT_EQ(ended.parts.size(), 1u);
    EXPECT_EQ(ended.parts[0].endSample, 500u);
    EXPECT_EQ(ended.coverageGaps, (std::vector<RecordingGap>{{0, 10, "squelch closed"}}));
    // Once finished, the recording no longer changes: a second reason and a later open both leave
    // the manifest on disk as it was.
    writer->finish("cancelled", 900);
    writer->openPart(900);
    EXPECT_FALSE(writer->isPartOpen());
    EXPECT_EQ(manifestOn(directory), ended);
}

// A lookup goes forward to the first opening that ends after the asked sample, and a hit gives the
// part's number and the opening's place in it, both counted from 1.
TEST_F(PartWriterTest, ClipLookupsFollowTheOpeningsOfOpenAndClosedParts) {
    using K = ClipLookup::Kind;
    auto writer = audioWriter();
    EXPECT_EQ(writer->clip(0, 0), (ClipLookup{K::notYet}));
    writer->openPart(0);
    EXPECT_EQ(writer->clip(0, 0), (ClipLookup{K::notYet}));
    writer->noteSquelch(true, 100);
    writer->noteSquelch(false, 200);
    writer->noteSquelch(true, 300);
    EXPECT_EQ(writer->clip(150, 0), (ClipLookup{K::found, 1, 1}));
    // Sample 250 lies after the first opening, 100 to 200, and before the second at 300, so the
    // second is the answer although it has not closed yet.
    EXPECT_EQ(writer->clip(250, 0), (ClipLookup{K::found, 1, 2})) << "the pending opening";
    writer->closePart(1'000);
    EXPECT_EQ(writer->clip(950, 0), (ClipLookup{K::found, 1, 2})) << "cut at the close";
    // The cut opening ends at 1'000 and does not include it, so this sample is past every opening
    // known so far.
    EXPECT_EQ(writer->clip(1'000, 0), (ClipLookup{K::notYet})) << "may come in a later part";
    EXPECT_EQ(writer->clip(900, 200), (ClipLookup{K::found, 1, 2}));
    writer->openPart(2'000);
    writer->closePart(3'000);
    EXPECT_EQ(writer->clip(1'500, 100), (ClipLookup{K::missed})) << "no opening, and the parts went past it";
    EXPECT_EQ(writer->clip(150, 0), (ClipLookup{K::found, 1, 1}));
    writer->finish("duration", 3'000);
    // After the finish no later part can come, so a sample past all openings is missed, not "not
    // yet".
    EXPECT_EQ(writer->clip(5'000, 0), (ClipLookup{K::missed}));
    EXPECT_EQ(writer->clip(150, 0), (ClipLookup{K::found, 1, 1}));
}

TEST(PartWriterLimits, WAVPartsAreCutWithRoomForAMinuteOfPreRollBelow4GiB) {
    // The limit itself still fits; a part is full from one byte more.
    EXPECT_FALSE(PartWriter::wavDataFull(PartWriter::wavDataLimit));
    EXPECT_TRUE(PartWriter::wavDataFull(PartWriter::wavDataLimit + 1));
    // A minute of mono 16-bit audio is 5'760'000 bytes. Added to the limit and the header it must
    // stay below 2^32, because a WAV file keeps its lengths in 32-bit fields.
    const std::uint64_t minuteAt48k = 60 * 48'000 * 2;
    EXPECT_LT(PartWriter::wavDataLimit + minuteAt48k + WAVHeader::size, std::uint64_t{1} << 32);
}

} // namespace
} // namespace corvane::server
