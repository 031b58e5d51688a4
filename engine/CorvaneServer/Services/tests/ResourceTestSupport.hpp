/*
 * Lets tests call the resource and playback services in process, with no server between.
 * Recordings are real directories under the fixture's root, while records and jobs come from
 * in-memory fakes whose public vectors a test can fill after the services are built. The sink
 * factory notes the volume of each playback it opens, under the same lock the reader takes.
 */
#pragma once

// A session with a recordings store in the fixture's directory, the Resources service and the playback
// calls of the Control service over it, called directly. Playbacks play into recording sinks.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/tests/PlaybackTestSupport.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"
#include "CorvaneServer/Services/ControlService.hpp"
#include "CorvaneServer/Services/ResourceViews.hpp"
#include "CorvaneServer/Services/ResourcesService.hpp"
#include "CorvaneServer/Session/tests/SessionTestSupport.hpp"

namespace corvane::server::testing {

inline const ClientContext resourceClient{"cli_01HZY3K2M0V7Q8W9X0Y1Z2A3B5", "cli", "corv"};

class FakeRecords final : public RecordsView {
public:
    std::vector<corvane::v1::Resource> items;
    std::vector<corvane::v1::Resource> resources() override { return items; }
    // Searches in insertion order and copies out the first resource made by that job.
    std::optional<corvane::v1::Resource> resource(std::string_view jobID) override {
        for (const auto& item : items)
            if (item.originating_job_id() == jobID)
                return item;
        return std::nullopt;
    }
    // The path is only composed, no file is written there. A job without an entry in items has no
    // path.
    std::optional<std::string> localPath(std::string_view jobID) override {
        if (resource(jobID))
            return "/store/records/" + std::string(jobID) + ".records";
        return std::nullopt;
    }
};

// The three lists are independent: a job in items is live only if its id is also put in live, and
// a scan is found without any job naming it.
class FakeJobs final : public JobsView {
public:
    std::vector<corvane::v1::Job> items;
    std::vector<corvane::v1::Scan> scans;
    std::vector<std::string> live;
    std::vector<corvane::v1::Job> jobs() override { return items; }
    std::optional<corvane::v1::Scan> scan(const engine::ScanID& id) override {
        for (const auto& s : scans)
            if (s.scan_id() == id.string())
                return s;
        return std::nullopt;
    }
    bool jobIsLive(std::string_view jobID) override {
        return std::find(live.begin(), live.end(), jobID) != live.end();
    }
};

// Members are initialized in declaration order: root before the store that uses it, and the fakes
// before the services that receive them.
struct ResourceFixture : SessionFixture {
    ResourceFixture()
        : root(dir / "recordings"), recordings(std::make_shared<RecordingStore>(root)),
          records(std::make_shared<FakeRecords>()), jobs(std::make_shared<FakeJobs>()),
          resources(store, recordings, records, jobs), control(store, recordings) {
        std::filesystem::create_directories(root);
        // The callback keeps a pointer to this fixture, so playbacks must not outlive it.
        store->setPlaybackSink(
            [this](const engine::SinkID&, std::uint32_t, double volume, const std::optional<std::string>&) {
                auto sink = std::make_shared<RecordingSink>();
                std::lock_guard lock(mutex);
                volumes.push_back(volume);
                return sink;
            });
    }
    // The store belongs to the base and is destroyed after mutex and volumes, which the sink
    // callback uses, so playbacks are reaped here, by the client that created them.
    ~ResourceFixture() {
        for (const auto& playback : store->playbackProtos())
            store->reapPlaybacks(playback.created_by().client_id());
    }

    // An audio recording at 16 kHz of one WAV part of `frames` frames covering capture samples
    // [start, end); answers its job id.
    std::string audioRecording(std::uint64_t frames, std::uint64_t start, std::uint64_t end,
                               const std::string& extra = "") {
        // The text in extra is spliced in after the parts array and must therefore begin with a
        // comma.
        const auto id = newJobID();
        // The only part is numbered 2, so a URI ending in /2 names it and one ending in /1 names
        // nothing.
        const auto directory =
            writeRecording(root, id,
                           "\"sample_rate\": 16000, \"format\": \"wav-s16\", \"parts\": [" +
                               partJSON(2, "part-0002.wav", start, end, frames) + "]" + extra);
        writeMonoWav(directory + "/part-0002.wav", 16000, rampSamples(frames));
        return id;
    }

    // Copies under the lock, so the caller can read the result while playbacks are still being
    // opened.
    std::vector<double> playedVolumes() {
        std::lock_guard lock(mutex);
        return volumes;
    }

    std::string root;
    std::shared_ptr<RecordingStore> recordings;
    std::shared_ptr<FakeRecords> records;
    std::shared_ptr<FakeJobs> jobs;
    ResourcesService resources;
    ControlService control;
    std::mutex mutex;
    std::vector<double> volumes;
};

} // namespace corvane::server::testing
