/*
 * Puts one unfinished and two finished recordings on disk and starts a job store over them, then
 * checks what repairRecordings() does with each. One call both closes the unfinished recording and
 * removes a finished one to get under the byte cap. A log capture spans two such calls, so the
 * repeat can be shown to close nothing more.
 */
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/tests/JobTestSupport.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/WAVHeader.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::server {
namespace {

using namespace testing;

// A job store over a recordings directory with a cap of `capBytes`.
std::shared_ptr<JobStore> storeOver(SessionFixture& session, const std::string& recordings,
                                    std::uint64_t capBytes) {
    JobStoreConfig config;
    config.storeDirectory = session.dir / "store";
    config.timings = quickTimings();
    config.recordings = std::make_shared<RecordingStore>(recordings, capBytes, 0);
    return JobStore::create(session.store, std::move(config));
}

TEST(JobStoreRecordings, TheStartClosesWhatWasLeftOpenThenKeepsTheCap) {
    SessionFixture session;
    const auto root = session.dir / "recordings";
    const std::string open = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A1", old = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A2",
                      fresh = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A3";
    const auto header = WAVHeader::header(48'000, 1, 16, 0);
    // This manifest has no ended_by, which is what marks the recording as still open; the two
    // finished ones below carry one.
    const auto openDir = writeRecording(root, open, "\"sample_rate\": 48000, \"started_at_ns\": 300");
    writeFile(openDir + "/p.wav", std::string(header.begin(), header.end()) + std::string(2'000, '\x01'));
    for (const auto& [id, started] : {std::pair{old, 100}, std::pair{fresh, 200}}) {
        const auto dir = writeRecording(
            root, id, "\"ended_by\": \"duration\", \"started_at_ns\": " + std::to_string(started));
        writeFile(dir + "/p.wav", std::string(10'000, 'x'));
    }

    engine::ScopedLogCapture log(spdlog::level::info);
    // The finished files hold 20,000 bytes and the open one a little over 2,000, so the cap of
    // 15,000 is exceeded. Removing one finished recording leaves a little over 12,000, which fits,
    // so the second must stay.
    const auto jobs = storeOver(session, root, 15'000);
    jobs->repairRecordings();
    EXPECT_EQ(log.count("closed 1 recording(s) the last daemon was still writing: ended by a daemon restart"),
              1u);
    EXPECT_FALSE(std::filesystem::exists(root + "/" + old)) << "the oldest finished one goes for the cap";
    EXPECT_TRUE(std::filesystem::exists(root + "/" + fresh));
    EXPECT_EQ(jobs->recordings()->manifest(open)->endedBy, "restart");

    // A second start finds nothing to close and says nothing about it.
    jobs->repairRecordings();
    EXPECT_EQ(log.count("recording(s) the last daemon was still writing"), 1u);
    jobs->cancelAll();
}

} // namespace
} // namespace corvane::server
