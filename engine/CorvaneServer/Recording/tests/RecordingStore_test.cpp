/*
 * Exercises the store's reading side and its delete: listing manifests, looking one up by id,
 * turning a part number into a local path, and measuring and removing a directory. Most of the
 * work happens on directories written under a temporary root, which a RecordingStore is then asked
 * about. They may change after the store is built, and a listing has to follow the disk.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "CorvaneServer/Recording/RecordingFiles.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::server {
namespace {

using namespace testing;

// The newest start comes first and equal starts go by id, so b at 200 leads and a precedes c at
// 100. d is skipped with one warning because its start time is a string. The directory without a
// manifest and the stray file are skipped silently, as the total of one line shows.
TEST(RecordingStore, ListsNewestFirstAndSkipsWhatIsNoRecording) {
    TempDir root;
    const std::string a = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A1", b = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A2",
                      c = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A3", d = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A4";
    writeRecording(root.path(), c, "\"started_at_ns\": 100");
    writeRecording(root.path(), b, "\"started_at_ns\": 200");
    writeRecording(root.path(), a, "\"started_at_ns\": 100");
    writeRecording(root.path(), d, "\"started_at_ns\": \"late\"");
    std::filesystem::create_directories(root / "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A5");
    writeFile(root / "stray.txt", "x");

    engine::ScopedLogCapture log(spdlog::level::warn);
    RecordingStore store(root.path());
    std::vector<std::string> ids;
    for (const auto& m : store.manifests())
        ids.push_back(m.jobID);
    EXPECT_EQ(ids, (std::vector<std::string>{b, a, c}));
    EXPECT_EQ(log.count(root / d + "/recording.json does not parse ("), 1u);
    EXPECT_EQ(log.lines().size(), 1u);
    // A direct read of the undecodable one answers nothing and logs nothing.
    EXPECT_FALSE(store.manifest(d));
    EXPECT_EQ(log.lines().size(), 1u);
}

// Listings keep decoded manifests between calls; a manifest that changed, broke or went away must
// show as it is now, whether it was rewritten in place or replaced by a rename.
TEST(RecordingStore, AListingSeesWhatChangedSinceTheLastOne) {
    TempDir root;
    const std::string a = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A1", b = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A2",
                      c = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A3";
    writeRecording(root.path(), a, "\"started_at_ns\": 100");
    writeRecording(root.path(), b, "\"started_at_ns\": 200");
    writeRecording(root.path(), c, "\"started_at_ns\": 50");
    RecordingStore store(root.path());
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& m : store.manifests())
            out.push_back(m.jobID + "@" + std::to_string(m.startedAtNs));
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{b + "@200", a + "@100", c + "@50"}));

    // This takes a from 100 to 3000 and so from second place to first; a listing that reused its
    // old entry would keep the old order.
    writeRecording(root.path(), a, "\"started_at_ns\": 3000"); // in place
    auto moved = RecordingManifest::decode("{\"job_id\": \"" + c + "\", \"started_at_ns\": 70}");
    writeManifest(moved, root / c); // a new file renamed over the old one
    EXPECT_EQ(ids(), (std::vector<std::string>{a + "@3000", b + "@200", c + "@70"}));

    engine::ScopedLogCapture log(spdlog::level::warn);
    writeRecording(root.path(), b, "\"started_at_ns\": \"late\"");
    std::filesystem::remove_all(root / a);
    EXPECT_EQ(ids(), (std::vector<std::string>{c + "@70"}));
    EXPECT_EQ(log.count(root / b + "/recording.json does not parse ("), 1u);
    // The directory deleted above returns with an earlier start, so nothing remembered from before
    // the removal may show.
    writeRecording(root.path(), a, "\"started_at_ns\": 1");
    EXPECT_EQ(ids(), (std::vector<std::string>{c + "@70", a + "@1"}));
}

// A root that does not exist counts as empty: building the store, listing and measuring do not
// throw.
TEST(RecordingStore, MissingDirectoryHoldsNothing) {
    RecordingStore store("/tmp/corvane-no-such-recordings-dir/x");
    EXPECT_TRUE(store.manifests().empty());
    EXPECT_EQ(RecordingStore::size("/tmp/corvane-no-such-recordings-dir/x"), 0u);
}

TEST(RecordingStore, ManifestNeedsAJobID) {
    TempDir root;
    // Directories that would decode if the store looked at them.
    for (const std::string name : {"notajob", "rec_01JBZ2Q7R8S9T0V1W2X3Y4Z5A1"})
        writeRecording(root.path(), name, "");
    const auto id = newJobID();
    writeRecording(root.path(), id, "");
    RecordingStore store(root.path());
    // Apart from the empty string, these texts lead to a manifest that exists on disk, two of them
    // through "..". The refusal therefore comes from the check of the id and not from a missing
    // file.
    for (const std::string& text : std::vector<std::string>{
             "notajob", "rec_01JBZ2Q7R8S9T0V1W2X3Y4Z5A1", "", id + "/../notajob",
             "../" + std::filesystem::path(root.path()).filename().string() + "/notajob"})
        EXPECT_FALSE(store.manifest(text)) << text;
    EXPECT_TRUE(store.manifest(id));
}

// A part's file must be a plain name in the recording's own directory: absolute paths, "..", ".",
// subdirectories and the empty name give no path, and neither does the unlisted number 8. None of
// the files is created, so the answer for part 1 rests on the manifest alone.
TEST(RecordingStore, LocalPathsStayInsideTheRecording) {
    TempDir root;
    const auto id = newJobID();
    const auto directory = writeRecording(
        root.path(), id,
        "\"parts\": [" + partJSON(1, "a.wav", 0, 0, 0) + "," + partJSON(2, "/etc/passwd", 0, 0, 0) + "," +
            partJSON(3, "../x.wav", 0, 0, 0) + "," + partJSON(4, "..", 0, 0, 0) + "," +
            partJSON(5, ".", 0, 0, 0) + "," + partJSON(6, "sub/b.wav", 0, 0, 0) + "," +
            partJSON(7, "", 0, 0, 0) + "," + partJSON(1, "later.wav", 0, 0, 0) + "]");
    RecordingStore store(root.path());
    EXPECT_EQ(store.localPath(id, std::nullopt), directory);
    EXPECT_EQ(store.localPath(id, 1), directory + "/a.wav"); // the first part of that number
    for (std::int64_t part : {2, 3, 4, 5, 6, 7, 8})
        EXPECT_FALSE(store.localPath(id, part)) << part;
    EXPECT_FALSE(store.localPath(newJobID(), std::nullopt));
}

// size() counts only the files directly in the directory, here 1,000 bytes plus the manifest,
// while the delete removes the nested 50,000 as well. The number it returns and logs is therefore
// smaller than what was removed.
TEST(RecordingStore, DeleteMeasuresRemovesAndLogs) {
    TempDir root;
    const auto id = newJobID();
    const auto directory = writeRecording(root.path(), id, "");
    writeFile(directory + "/a.wav", std::string(1000, 'x'));
    std::filesystem::create_directories(directory + "/nested");
    writeFile(directory + "/nested/deep.bin", std::string(50000, 'x'));
    // Measured beforehand, since the delete leaves nothing to measure.
    const auto expected = RecordingStore::size(directory);
    EXPECT_GE(expected, 1000 + std::filesystem::file_size(directory + "/recording.json"));
    EXPECT_LT(expected, 50000u); // not descending into the subdirectory

    engine::ScopedLogCapture log(spdlog::level::info);
    RecordingStore store(root.path());
    EXPECT_EQ(store.deleteRecording(id, ""), expected);
    EXPECT_FALSE(std::filesystem::exists(directory));
    EXPECT_EQ(log.count("deleted " + directory + ": " + std::to_string(expected) +
                        " bytes, asked by an unnamed client"),
              1u);
    EXPECT_FALSE(store.deleteRecording(id, "cli_x"));
}

} // namespace
} // namespace corvane::server
