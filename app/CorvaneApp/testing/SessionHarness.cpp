/*
 * Runs an AppSession for tests on a hand-driven queue, with preferences, log and file manager kept
 * in memory. services() hands the session the harness's shared objects, and open() builds it and
 * collects its changed() signals. A test then stores state, directly or through hold and holdLive,
 * and calls settle() to run the queue and take what was announced. The logger and the desktop
 * shell lock around their lists, so calls from pool threads may record while the test reads.
 */
#include "SessionHarness.hpp"

#include <QCoreApplication>

#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane::app::testing {

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<std::string> MemoryPreferences::text(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional(it->second);
}

std::optional<bool> MemoryPreferences::boolean(const std::string& key) const {
    const auto t = text(key);
    // An absent key equals neither text, so it ends as nullopt, as does a text such as "1".
    if (t == "true") {
        return true;
    }
    if (t == "false") {
        return false;
    }
    return std::nullopt;
}

std::optional<int64_t> MemoryPreferences::integer(const std::string& key) const {
    const auto t = text(key);
    int64_t n = 0;
    // from_chars stops at the first character that is no digit: "42 dB" reads as 42, while "dB",
    // an empty text or a number beyond int64_t gives nullopt.
    if (!t || std::from_chars(t->data(), t->data() + t->size(), n).ec != std::errc()) {
        return std::nullopt;
    }
    return n;
}

void MemoryPreferences::setText(const std::string& key, const std::string& value) {
    values[key] = value;
    // The other setters come through here too, so a repeated value is listed again though the map
    // holds it once.
    writes.push_back(key + "=" + value);
}

void MemoryPreferences::setBoolean(const std::string& key, bool value) {
    setText(key, value ? "true" : "false");
}

void MemoryPreferences::setInteger(const std::string& key, int64_t value) {
    setText(key, std::to_string(value));
}

void RecordingLogger::log(std::string_view category, std::string_view message) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(category) + ": " + std::string(message));
}

std::vector<std::string> RecordingLogger::lines() const {
    std::lock_guard lock(mu_);
    return lines_;
}

std::vector<std::string> RecordingLogger::linesOf(std::string_view category) const {
    const std::string prefix = std::string(category) + ": ";
    std::vector<std::string> out;
    // lines() takes the lock and returns a copy. Locking mu_ here as well would deadlock, since
    // the mutex is not recursive.
    for (const std::string& line : lines()) {
        if (line.starts_with(prefix)) {
            out.push_back(line.substr(prefix.size()));
        }
    }
    return out;
}

std::optional<std::string> FakeDesktopShell::reveal(const std::string& path) {
    std::lock_guard lock(mu_);
    asks_.push_back("reveal " + path);
    return revealFails;
}

std::optional<std::string> FakeDesktopShell::openFolder(const std::string& dir) {
    std::lock_guard lock(mu_);
    asks_.push_back("open " + dir);
    return openFails;
}

std::vector<std::string> FakeDesktopShell::asks() const {
    std::lock_guard lock(mu_);
    return asks_;
}

void ensureApplication() {
    // A QApplication made by the test's main counts as the instance. Otherwise argc and argv are
    // static because Qt keeps references to them for the application's life.
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "corvane-test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

SessionHarness::SessionHarness() {
    ensureApplication();
    // The session's paths come from here only, never from the developer's own files.
    environment = {{"HOME", "/nonexistent/home"},
                   {"CORVANE_SOCKET", "/nonexistent/corvane.sock"},
                   {"CORVANE_BOOKMARKS", "/nonexistent/bookmarks.json"}};
}

SessionHarness::~SessionHarness() {
    // The session goes first, while the queue and pools it uses still exist. The queue runs last,
    // so that work queued during the stop is run before the members go.
    session.reset();
    calls->stop(std::chrono::seconds(1));
    queue->runQueued();
}

Services SessionHarness::services() {
    const auto q = queue;
    return Services{queue,       [q] { return std::chrono::steady_clock::time_point(q->now()); },
                    preferences, environment,
                    log,         calls,
                    agent,       versionStamp.value_or(std::string()),
                    feedStreams, files, files,
                    // The harness's wall day, moving on with the manual queue's time.
                    [this, q] { return wallNow + std::chrono::duration_cast<std::chrono::system_clock::duration>(q->now()); },
                    desktop,     nullptr,
                    waits};
}

AppSession& SessionHarness::start() {
    return open();
}

OpenSession& SessionHarness::open() {
    auto made = std::make_unique<OpenSession>(services());
    OpenSession& s = *made;
    // Replaces and destroys an earlier session, so references to that one end here. The new
    // reference stays good, as only the pointer moves.
    session = std::move(made);
    QObject::connect(&s, &AppSession::changed, [this](FieldSet f) { announced.push_back(f); });
    return s;
}

std::vector<FieldSet> SessionHarness::settle() {
    queue->runQueued();
    return std::exchange(announced, {});
}

bool SessionHarness::runQueuedUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) {
        queue->runQueued();
        std::this_thread::yield();
    }
    // Asked once more after the deadline, so an outcome from the last run still counts.
    return done();
}

void SessionHarness::hold(OpenSession& s, const std::string& captureID, const std::string& channelID) const {
    HeldObject<corvane::v1::Capture> cap;
    cap.adopted(captureID, now());
    s.store(Field::heldCapture, s.f_.heldCapture, cap);
    HeldObject<corvane::v1::Channel> ch;
    ch.adopted(channelID, now());
    s.store(Field::heldChannel, s.f_.heldChannel, ch);
}

void SessionHarness::holdLive(OpenSession& s, const corvane::v1::Capture& capture,
                              const corvane::v1::Channel& channel) {
    corvane::v1::DeviceDescriptor d;
    d.set_device_id("dev_1");
    d.set_state(corvane::v1::AVAILABLE);
    holdLive(s, d, capture, channel);
}

corvane::v1::DeviceDescriptor SessionHarness::wideRadio() {
    corvane::v1::DeviceDescriptor d;
    d.set_device_id("dev_1");
    d.set_state(corvane::v1::AVAILABLE);
    auto* r = d.add_tuning_ranges();
    r->set_min_hz(24'000'000);
    r->set_max_hz(1'766'000'000);
    return d;
}

// Replaces the whole mirror before setting the held ids, so these name objects already in it.
// Without a channel id, heldChannel keeps its earlier value. The closing settle() drops the
// signals of this setup, and the test's next one returns only later changes.
void SessionHarness::holdLive(OpenSession& s, const corvane::v1::DeviceDescriptor& device,
                              const corvane::v1::Capture& capture, const corvane::v1::Channel& channel) {
    s.store(Field::connection, s.f_.connection, MirrorConnection::live());
    MirrorState m;
    m.devices.push_back(device);
    m.captures.push_back(capture);
    if (!channel.channel_id().empty()) {
        m.channels.push_back(channel);
    }
    s.store(Field::state, s.f_.state, m);
    HeldObject<corvane::v1::Capture> cap;
    cap.adopted(capture.capture_id(), now());
    s.store(Field::heldCapture, s.f_.heldCapture, cap);
    if (!channel.channel_id().empty()) {
        HeldObject<corvane::v1::Channel> ch;
        ch.adopted(channel.channel_id(), now());
        s.store(Field::heldChannel, s.f_.heldChannel, ch);
    }
    settle();
}

std::chrono::steady_clock::time_point SessionHarness::now() const {
    return std::chrono::steady_clock::time_point(queue->now());
}

} // namespace corvane::app::testing
