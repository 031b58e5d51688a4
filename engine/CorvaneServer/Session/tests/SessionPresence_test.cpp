// Client presence: a client with no open stream and no call for the grace period loses its
// non-persistent channels and its playbacks; captures and persistent channels stay.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/Logging.hpp"
#include "SessionTestSupport.hpp"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using testing::SessionFixture;

// Records the clients the job store would be told about.
class GoneClients {
public:
    SessionStore::ClientGoneHook hook() {
        return [this](const std::string& id) {
            {
                std::lock_guard lock(mutex_);
                gone_.push_back(id);
            }
            changed_.notify_all();
        };
    }
    bool waitFor(const std::string& id, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return contains(id); });
    }
    bool has(const std::string& id) {
        std::lock_guard lock(mutex_);
        return contains(id);
    }

private:
    bool contains(const std::string& id) const {
        return std::find(gone_.begin(), gone_.end(), id) != gone_.end();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> gone_;
};

// One capture with channels of a client, and of another client that never calls.
struct PresenceFixture : SessionFixture {
    explicit PresenceFixture(std::chrono::milliseconds grace) : SessionFixture(grace) {
        store->setClientGoneHook(gone.hook());
        const auto radio = attachFileRadio("radio");
        capture = store->createCapture(radio.id, center, 0, testing::client("app", "Corvane")).id;
    }
    engine::ChannelID channelOf(const ClientContext& owner, std::int64_t offsetHz, bool persistent = false) {
        const auto channel = store->createChannel(capture, testing::nfmChannel(offsetHz, persistent), owner);
        return *engine::ChannelID::fromString(channel.channel_id());
    }

    GoneClients gone;
    engine::CaptureID capture;
    const ClientContext absent = testing::client();
    const ClientContext silent = testing::client(); // owns a channel, never calls, never reaped
};

TEST(SessionPresence, AUnaryOnlyClientIsReapedOneGracePeriodAfterItsLastCall) {
    PresenceFixture f(300ms);
    engine::ScopedLogCapture log(spdlog::level::info);
    const auto temporary = f.channelOf(f.absent, 10'000);
    const auto persistent = f.channelOf(f.absent, -10'000, true);
    const auto others = f.channelOf(f.silent, 20'000);
    testing::TempDir dir;
    testing::writeWAV(dir / "p1.wav", 8000, 80'000);
    const auto playback = f.store->startPlayback(dir / "p1.wav", "corv://recordings/job_x/1", 1.0,
                                                 std::nullopt, std::nullopt, f.absent);
    auto watch = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    const auto lastCall = std::chrono::steady_clock::now();
    f.store->touchUnary(f.absent);
    ASSERT_TRUE(f.gone.waitFor(f.absent.id));
    EXPECT_GE(std::chrono::steady_clock::now() - lastCall, 300ms);

    EXPECT_EQ(f.store->channelEngine(temporary), nullptr);
    EXPECT_NE(f.store->channelEngine(persistent), nullptr);
    EXPECT_NE(f.store->channelEngine(others), nullptr);
    EXPECT_NE(f.store->captureEngine(f.capture), nullptr);
    EXPECT_TRUE(f.store->playbackProtos().empty());
    // The entry goes just after the hook has returned.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (f.store->presence(f.absent.id) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(f.store->presence(f.absent.id));
    EXPECT_EQ(log.count("reaping channel " + temporary.string() + " of absent client " + f.absent.id), 1u);
    EXPECT_EQ(log.count("stopping playback " + playback.playback_id() + " of absent client " + f.absent.id),
              1u);

    // The final events, caused by the daemon: the channel first, then the playback.
    std::vector<std::string> finals;
    for (const auto& event : testing::drain(watch)) {
        const bool removal = (event->has_channel() && event->channel().state() == 0) ||
                             (event->has_playback() && event->playback().state() == 0);
        if (!removal)
            continue;
        EXPECT_EQ(event->caused_by().client_id(), "daemon");
        finals.push_back(event->has_channel() ? event->channel().channel_id()
                                              : event->playback().playback_id());
    }
    EXPECT_EQ(finals, (std::vector<std::string>{temporary.string(), playback.playback_id()}));
}

TEST(SessionPresence, AClientWithAnOpenStreamIsNeverReaped) {
    PresenceFixture f(100ms);
    const auto channel = f.channelOf(f.absent, 10'000);
    f.store->touchUnary(f.absent);
    f.store->streamOpened(f.absent);
    f.store->streamOpened(f.absent);
    f.store->streamClosed(f.absent); // one stream still open

    std::this_thread::sleep_for(500ms); // five grace periods with nothing armed
    EXPECT_FALSE(f.gone.has(f.absent.id));
    EXPECT_NE(f.store->channelEngine(channel), nullptr);
    EXPECT_EQ(f.store->presence(f.absent.id)->open, 1);
    EXPECT_FALSE(f.store->presence(f.absent.id)->grace);

    f.store->streamClosed(f.absent);
    EXPECT_TRUE(f.store->presence(f.absent.id)->grace);
    ASSERT_TRUE(f.gone.waitFor(f.absent.id));
    EXPECT_EQ(f.store->channelEngine(channel), nullptr);
}

TEST(SessionPresence, CallsAndStreamsRestartOrCancelTheGracePeriod) {
    PresenceFixture f(400ms);
    const auto channel = f.channelOf(f.absent, 10'000);

    // A call every 50 ms for three grace periods: each restarts the period.
    const auto until = std::chrono::steady_clock::now() + 1200ms;
    while (std::chrono::steady_clock::now() < until) {
        f.store->touchUnary(f.absent);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(f.gone.has(f.absent.id));
    EXPECT_NE(f.store->channelEngine(channel), nullptr);

    // A stream opened within the period cancels it.
    f.store->streamOpened(f.absent);
    std::this_thread::sleep_for(800ms);
    EXPECT_FALSE(f.gone.has(f.absent.id));
    EXPECT_EQ(f.timers->pending(), 0u);

    // A unary call while a stream is open changes nothing.
    f.store->touchUnary(f.absent);
    EXPECT_EQ(f.timers->pending(), 0u);

    f.store->streamClosed(f.absent);
    EXPECT_TRUE(f.gone.waitFor(f.absent.id));
    EXPECT_EQ(f.store->channelEngine(channel), nullptr);
}

TEST(SessionPresence, StreamClosedForAnUnknownClientDoesNothing) {
    SessionFixture f(10ms);
    const auto stranger = testing::client();
    f.store->streamClosed(stranger);
    EXPECT_FALSE(f.store->presence(stranger.id));
    EXPECT_EQ(f.timers->pending(), 0u);
}

} // namespace
} // namespace corvane::server
