#pragma once

#include "FakeFeedStreams.hpp"

#include "CorvaneClient/Readings/AppPreferences.hpp"
#include "CorvaneClient/Recordings/RecordingLibrary.hpp"
#include "ManualMainQueue.hpp"
#include "Session/AppSession.hpp"
#include "Session/Logger.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::app::testing {

// An NFM recording of job `id` at `hz`, as the library lists it.
inline RecordingSummary recording(std::string id, uint64_t hz) {
    RecordingSummary r;
    r.jobID = std::move(id);
    r.uri = "corv://recordings/" + r.jobID;
    r.frequencyHz = hz;
    r.mode = v1::NFM;
    return r;
}

// The manifest of job `id` holding `parts`, as the session keeps it once read.
inline RecordingManifest manifestOf(std::string id, std::vector<RecordingPart> parts) {
    RecordingManifest m;
    m.jobID = std::move(id);
    m.parts = std::move(parts);
    return m;
}

// Preferences in memory, as texts the way the settings file holds them.
class MemoryPreferences : public Preferences {
public:
    std::map<std::string, std::string> values;
    std::vector<std::string> writes; // "key=value", in order

    std::optional<std::string> text(const std::string& key) const override;
    std::optional<bool> boolean(const std::string& key) const override;
    std::optional<int64_t> integer(const std::string& key) const override;
    void setText(const std::string& key, const std::string& value) override;
    void setBoolean(const std::string& key, bool value) override;
    void setInteger(const std::string& key, int64_t value) override;
};

// Every line as "category: message".
class RecordingLogger : public Logger {
public:
    void log(std::string_view category, std::string_view message) override;
    std::vector<std::string> lines() const;
    // The messages of one category, without it.
    std::vector<std::string> linesOf(std::string_view category) const;

private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

// The session with its store open to the tests, for fields whose own operations come later.
struct OpenSession : AppSession {
    using AppSession::AppSession;
    using AppSession::f_;
    using AppSession::makeAssistant;
    using AppSession::store;
    using AppSession::words;
};

// The file manager as the tests see it: every ask in order ("reveal <path>", "open <dir>"), and the
// reasons it fails with, none: it does what it is asked.
class FakeDesktopShell : public DesktopShell {
public:
    std::optional<std::string> revealFails;
    std::optional<std::string> openFails;
    std::optional<std::string> reveal(const std::string& path) override;
    std::optional<std::string> openFolder(const std::string& dir) override;
    std::vector<std::string> asks() const;

private:
    mutable std::mutex mu_;
    std::vector<std::string> asks_;
};

// A file's bytes as they stand; empty when it cannot be read.
std::string fileBytes(const std::filesystem::path& path);

// Makes the QCoreApplication the Qt parts need, once per test program.
void ensureApplication();

// A session on a manual queue and clock, with its changed() signals collected.
struct SessionHarness {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
    std::shared_ptr<CallPool> calls = std::make_shared<CallPool>(2);
    // File work runs inline, so a test sees its outcome once the queue has run.
    std::shared_ptr<CallPool> files = std::make_shared<CallPool>(0, "corvane.files");
    // The calls that wait on the daemon without a bound; none: the session's own thread each.
    std::shared_ptr<CallPool> waits;
    std::shared_ptr<FakeDesktopShell> desktop = std::make_shared<FakeDesktopShell>();
    // The wall clock the session reads at the manual queue's start, set by the test; it moves on
    // with the queue.
    std::chrono::system_clock::time_point wallNow =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'780'000'000));
    std::shared_ptr<EngineAgent> agent;
    // Where the session's live feeds open their streams.
    std::shared_ptr<FakeFeedStreams> feedStreams = std::make_shared<FakeFeedStreams>();
    Environment environment;
    // The build's version stamp the session compares with the daemon's; the real one when unset.
    std::optional<std::string> versionStamp;
    std::vector<FieldSet> announced;
    std::unique_ptr<AppSession> session;

    SessionHarness();
    ~SessionHarness();
    Services services();
    // Makes the session; preferences and environment are read here.
    AppSession& start();
    OpenSession& open();
    // Runs the queue until nothing is left now; the signals since the last call.
    std::vector<FieldSet> settle();
    // Runs what is queued, the clock kept, until done holds or 10 s of real time passed: the
    // answers of calls on the pools come in meanwhile. False when it gave up.
    bool runQueuedUntil(const std::function<bool()>& done);
    std::chrono::steady_clock::time_point now() const;
    // The window holds these as adopted now.
    void hold(OpenSession& s, const std::string& captureID, const std::string& channelID) const;
    // A live link with one available radio, the capture and channel in the mirror and held: the
    // window shows the radio rather than its empty card. A channel without an id holds none.
    void holdLive(OpenSession& s, const corvane::v1::Capture& capture,
                  const corvane::v1::Channel& channel = corvane::v1::Channel());
    // The same with that radio in the mirror instead of a bare "dev_1".
    void holdLive(OpenSession& s, const corvane::v1::DeviceDescriptor& device,
                  const corvane::v1::Capture& capture,
                  const corvane::v1::Channel& channel = corvane::v1::Channel());
    // "dev_1", available, tuning 24 MHz to 1.766 GHz as an R820T dongle does.
    static corvane::v1::DeviceDescriptor wideRadio();
};

} // namespace corvane::app::testing
