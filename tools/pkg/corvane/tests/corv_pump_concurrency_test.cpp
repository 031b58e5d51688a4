// Server streams pumped into bounded queues, against the Python fake daemon.
#include "FakeDaemon.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/Subscription.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace ct = corvane::tools;
namespace v1 = corvane::v1;
using ct::testing::FakeDaemon;
using namespace std::chrono_literals;

// Only the first half of WithTimeout's pair is kept, so a test cannot end this context early; its
// deadline is what stops a hung read.
ct::Context within(std::chrono::seconds s) {
    return ct::WithTimeout(ct::Context(), s).first;
}

// ASSERT macros need a function that returns void, so a failed dial comes back as null and the
// tests assert on the pointer before using it.
std::shared_ptr<ct::Client> dial(const FakeDaemon& fake) {
    auto c = ct::Dial(ct::Context(), fake.socketPath());
    return c.ok() ? c.value() : nullptr;
}

// Reads a queue to its close; the values read.
template <class T>
std::vector<T> drain(ct::StreamQueue<T>& q, std::chrono::seconds limit, int slowEvery = 0) {
    std::vector<T> out;
    const auto ctx = within(limit);
    T v;
    // Anything but a value ends the loop, the deadline as well as a close, so callers look at the
    // count, final() or closed() to tell the two apart.
    while (q.pop(v, ctx) == ct::Take::Value) {
        out.push_back(v);
        if (slowEvery > 0 && out.size() % static_cast<size_t>(slowEvery) == 0) {
            std::this_thread::sleep_for(2ms);
        }
    }
    return out;
}

TEST(Pump, ASlowReaderGetsEveryEventInOrder) {
    FakeDaemon fake({"--events", "count", "--count", "1000", "--then", "end"});
    auto client = dial(fake);
    ASSERT_TRUE(client);
    auto events = client->Events(within(60s));
    ASSERT_TRUE(events.ok());
    // With slowEvery at 5 the reader sleeps 2 ms after every fifth event, 200 times over 1000
    // events, which gives the pump at least 400 ms to run ahead of it.
    const auto got = drain((*events)->queue(), 60s, 5);
    ASSERT_EQ(got.size(), 1000u);
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].seq(), i + 1);
    }
    // The result has two layers: the outer one is set once the stream has ended, the inner one
    // holds an error if it ended with one.
    const auto final = (*events)->queue().final();
    ASSERT_TRUE(final.has_value());
    EXPECT_FALSE(final->has_value()) << "a normal end leaves no error";
}

TEST(Pump, CancellingWhileTheQueueIsFullLeavesCanceled) {
    FakeDaemon fake({"--events", "count", "--count", "1000", "--then", "silent"});
    auto client = dial(fake);
    ASSERT_TRUE(client);
    auto [ctx, cancel] = ct::WithCancel(ct::Context());
    auto events = client->Events(ctx);
    ASSERT_TRUE(events.ok());
    auto& q = (*events)->queue();
    const auto notifier = q.notifier();
    const auto until = ct::Clock::now() + 60s;
    while (q.size() < q.capacity() && ct::Clock::now() < until) {
        // Each wait lasts at most 100 ms, so the size is looked at again even if no notification
        // comes after generation() is read.
        notifier->wait(notifier->generation(), std::min(until, ct::Clock::now() + 100ms), std::stop_token());
    }
    ASSERT_EQ(q.size(), ct::kEventQueueCapacity);
    cancel();
    const auto got = drain(q, 60s);
    // Cancelling drops nothing already queued: the reader still gets a full queue of events, and
    // the close comes after them.
    EXPECT_EQ(got.size(), ct::kEventQueueCapacity);
    ASSERT_TRUE(q.final().has_value());
    EXPECT_EQ(ct::Code(*q.final()), "CANCELED");
}

TEST(Pump, AFailedStreamEndsWithTheDaemonError) {
    FakeDaemon fake({"--events", "count", "--count", "3", "--then", "fail"});
    auto client = dial(fake);
    ASSERT_TRUE(client);
    auto events = client->Events(within(60s));
    ASSERT_TRUE(events.ok());
    // The events sent before the failure are still delivered, and the error is read only after the
    // drain has reached the end.
    EXPECT_EQ(drain((*events)->queue(), 60s).size(), 3u);
    const auto final = (*events)->queue().final();
    ASSERT_TRUE(final.has_value() && final->has_value());
    const auto* d = (*final)->find<ct::DaemonError>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->code, "DEVICE_BUSY");
    EXPECT_EQ(d->target, "dev_1");
}

TEST(Pump, ClosingTheClientEndsItsStreams) {
    FakeDaemon fake;
    auto client = dial(fake);
    ASSERT_TRUE(client);
    auto events = client->Events(within(60s));
    ASSERT_TRUE(events.ok());
    // The lambda holds its own reference to the client. The thread object is declared last, so it
    // is destroyed first and joins while the fake daemon and the stream still exist.
    std::jthread closer([client] { (void)client->Close(); });
    EXPECT_TRUE(drain((*events)->queue(), 60s).empty());
    ASSERT_TRUE((*events)->queue().final().has_value());
    EXPECT_EQ(ct::Code(*(*events)->queue().final()), "CANCELED");
}

TEST(Subscription, CloseUnsubscribesAndTheFrameQueueCloses) {
    FakeDaemon fake;
    auto client = dial(fake);
    ASSERT_TRUE(client);
    auto sub = client->SubscribeAudio(within(60s), "chn_1", 0, v1::AUDIO_SAMPLE_FORMAT_UNSPECIFIED);
    ASSERT_TRUE(sub.ok()) << sub.error().message();
    EXPECT_EQ((*sub)->Descriptor.stream_id(), "str_1");
    v1::Frame frame;
    ASSERT_EQ((*sub)->Frames().pop(frame, within(60s)), ct::Take::Value);
    EXPECT_EQ(frame.stream_id(), "str_1");
    EXPECT_FALSE((*sub)->Err());
    ASSERT_TRUE((*sub)->Close().ok());
    // How many frames were still queued at the close is not fixed, so the count is ignored and
    // closed() shows that the drain did not just time out.
    drain((*sub)->Frames(), 60s);
    EXPECT_TRUE((*sub)->Frames().closed());
    EXPECT_EQ(ct::Code((*sub)->Err()), "CANCELED");
    EXPECT_EQ(ct::Code((*sub)->Err()), "CANCELED"); // remembered

    const auto subscribe = fake.calls("Subscribe");
    ASSERT_EQ(subscribe.size(), 1u);
    EXPECT_NE(subscribe[0].json.find("\"transport\": 1"), std::string::npos) << subscribe[0].json;
    EXPECT_NE(subscribe[0].json.find("\"live\": true"), std::string::npos) << subscribe[0].json;
    const auto unsubscribe = fake.calls("Unsubscribe");
    ASSERT_EQ(unsubscribe.size(), 1u);
    EXPECT_NE(unsubscribe[0].json.find("\"stream_id\": \"str_1\""), std::string::npos);
    ASSERT_EQ(fake.calls("Stream").size(), 1u);
    EXPECT_EQ(fake.calls("Stream")[0].identity().size(), 3u);
}

} // namespace
