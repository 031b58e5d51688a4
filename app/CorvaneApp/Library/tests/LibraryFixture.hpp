#pragma once

#include "FakeSavePanel.hpp"
#include "Library/LibraryBody.hpp"
#include "SessionHarness.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app::testing {

// One part of a fixture recording: seconds after the recording's start, and its length.
struct FixturePart {
    double at = 0;
    double seconds = 10;
    std::optional<double> peak = -12.5;
    std::optional<int64_t> clippedMs;
    int64_t squelchOpens = 1;
    bool gap = false;

    FixturePart(double startsAt, double length) : at(startsAt), seconds(length) {}
    // Clipped for that long, with a gap of dropped samples half way.
    FixturePart clippedWithGap(int64_t ms) const {
        FixturePart p = *this;
        p.peak = -0.1;
        p.clippedMs = ms;
        p.gap = true;
        return p;
    }
};

// A recording of `parts` that started at `start`, as listed and as its manifest was read.
struct FixtureRecording {
    RecordingSummary summary;
    RecordingManifest manifest;
};

inline FixtureRecording fixtureRecording(const std::string& id, uint64_t hz,
                                         std::chrono::system_clock::time_point start,
                                         const std::vector<FixturePart>& parts) {
    constexpr uint64_t rate = 48'000;
    FixtureRecording r;
    r.summary = recording(id, hz);
    r.summary.startedAt = start;
    r.summary.parts = int64_t(parts.size());
    r.summary.sizeBytes = 96'000 * parts.size();
    r.summary.bandwidthHz = 12'500;
    std::vector<RecordingPart> kept;
    for (size_t i = 0; i < parts.size(); ++i) {
        RecordingPart p;
        p.part = int64_t(i) + 1;
        p.file = "part-" + std::to_string(i + 1) + ".wav";
        p.captureID = "cap_1";
        p.startSample = uint64_t(parts[i].at * rate);
        p.samples = uint64_t(parts[i].seconds * rate);
        p.endSample = p.startSample + p.samples;
        p.bytes = 96'000;
        p.peakDBFS = parts[i].peak;
        p.meanDBFS = -30;
        p.clippedMs = parts[i].clippedMs;
        p.squelchOpens = parts[i].squelchOpens;
        if (parts[i].gap) {
            p.gaps.push_back({p.startSample + p.samples / 2, 480});
        }
        kept.push_back(p);
    }
    r.manifest = manifestOf(id, kept);
    r.manifest.uri = r.summary.uri;
    r.manifest.frequencyHz = hz;
    r.manifest.mode = "NFM";
    r.manifest.bandwidthHz = 12'500;
    r.manifest.sampleRate = rate;
    r.manifest.startedAtNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    RecordingManifest::Anchor anchor;
    anchor.captureID = "cap_1";
    anchor.hostTimeNs = r.manifest.startedAtNs;
    anchor.sampleRate = rate;
    r.manifest.anchors.push_back(anchor);
    r.manifest.bytes = r.summary.sizeBytes;
    return r;
}

// A line the speech model heard in an over of a part of a recording, as its records give it.
inline SpeechLine speechLine(const std::string& job, int64_t part, int64_t over, std::string text) {
    SpeechLine l;
    l.jobID = "tr_1";
    l.recordID = job + "/" + std::to_string(part) + "/" + std::to_string(over);
    l.recordingID = job;
    l.part = part;
    l.partURI = "corv://recordings/" + job + "/" + std::to_string(part);
    l.over = over;
    l.text = std::move(text);
    l.model = "whisper-1";
    return l;
}

// A session in the library place, its clock and zone pinned, with the body built over it.
struct LibraryFixture {
    SessionHarness h;
    OpenSession* s = nullptr;
    std::shared_ptr<FakeSavePanel> panel = std::make_shared<FakeSavePanel>();
    std::unique_ptr<LibraryBody> body;

    LibraryFixture() {
        h.environment["TZ"] = "UTC";
        s = &h.open();
        s->store(Field::connection, s->f_.connection, MirrorConnection::live());
        s->setPlace(WindowPlace::library);
    }
    ~LibraryFixture() {
        body.reset();
        s->stop();
    }
    std::chrono::system_clock::time_point now() const { return s->wallNow(); }
    void add(const std::vector<FixtureRecording>& recordings) {
        std::vector<RecordingSummary> listed = s->fields().recordings;
        auto manifests = s->fields().manifests;
        for (const auto& r : recordings) {
            listed.push_back(r.summary);
            manifests[r.summary.jobID] = r.manifest;
        }
        s->setRecordings(listed);
        s->setManifests(manifests);
    }
    LibraryBody& show(QSize size = {1360, 731}) {
        h.settle();
        body = std::make_unique<LibraryBody>(*s);
        body->setSavePanel(panel);
        body->resize(size);
        body->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(body.get()));
        settle();
        return *body;
    }
    // A record job of the daemon's, running on that frequency in NFM.
    void recordRunning(const std::string& jobID, uint64_t hz) {
        MirrorState m = s->fields().state;
        corvane::v1::Job job;
        job.set_job_id(jobID);
        job.set_state(corvane::v1::RUNNING);
        job.mutable_record()->set_frequency_hz(hz);
        job.mutable_record()->set_mode(corvane::v1::NFM);
        m.jobs.push_back(std::move(job));
        s->store(Field::state, s->f_.state, m);
    }
    // The session's changes reach the views, and the views paint.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            h.settle();
            QApplication::processEvents();
        }
    }
    template <class W = QWidget> W* named(const char* name) const {
        return body->findChild<W*>(QString::fromUtf8(name));
    }
};

} // namespace corvane::app::testing
