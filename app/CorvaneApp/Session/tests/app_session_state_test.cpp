/*
 * Checks how the session keeps its fields, tells views about changes and shuts down. A test gets a
 * session from the harness, changes fields through setters or directly through store(), then calls
 * settle(), which gives the sets of fields announced since the last call. Because settle() also
 * clears that record, a test calls it after its setup so that later results show just the step
 * under test. Preferences, the log and the audio stream are read from the harness or the fields to
 * catch side effects that are not announced. The last test covers the session's coroutines, which
 * stop() has to bring to an end.
 */
#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "SessionHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::SessionHarness;

using testing::OpenSession;

// GoogleTest builds a new fixture for each test, so sessions share no state. The table tests leave
// h alone and make a local harness per case instead.
struct SessionStateTest : ::testing::Test {
    SessionHarness h;
    OpenSession& open() { return h.open(); }
};

// Builds the list type that MirrorState's members take. Calls with a braced list must name T, as
// in listOf<v1::Capture>({...}), because T cannot be deduced from the braces.
template <class T> SharedList<T> listOf(const std::vector<T>& items) {
    return SharedList<T>(items.begin(), items.end());
}

v1::Capture stateCapture(std::string id, uint64_t centerHz, uint64_t rate = 2'400'000) {
    v1::Capture c;
    c.set_capture_id(std::move(id));
    c.set_center_hz(centerHz);
    c.set_sample_rate(rate);
    return c;
}

// The offset is signed and counts from the capture's centre: a centre of 446'000'000 with an
// offset of -18'750 means 445'981'250 Hz.
v1::Channel channel(std::string id, std::string captureId, int64_t offsetHz) {
    v1::Channel c;
    c.set_channel_id(std::move(id));
    c.set_capture_id(std::move(captureId));
    c.set_offset_hz(offsetHz);
    return c;
}

TEST_F(SessionStateTest, FirstLaunchDefaults) {
    const AppSession& s = h.start();
    const SessionFields& f = s.fields();
    EXPECT_EQ(f.place, WindowPlace::radio);
    EXPECT_TRUE(f.inspectorShown);
    EXPECT_FALSE(f.assistantShown);
    EXPECT_EQ(f.bookmarkSort, BookmarkSort::frequency);
    EXPECT_EQ(f.socketPath, "/nonexistent/corvane.sock");
    EXPECT_EQ(f.connection, MirrorConnection::idle());
    EXPECT_EQ(f.bookmarks.path(), "/nonexistent/bookmarks.json");
    EXPECT_FALSE(f.bookmarks.loaded());
    EXPECT_EQ(f.bookmarkWatchFD, -1);
    EXPECT_TRUE(f.maxHold);
    EXPECT_EQ(f.volume, 1.0);
    EXPECT_FALSE(f.heldChannel.id);
    EXPECT_EQ(s.tunedHz(), std::nullopt);
    // Compared with the count derived from the built-in bands, so adding a band does not break the
    // test.
    EXPECT_EQ(f.sidebarRows.size(), Bands::sidebar(Bands::builtIn()).size());
    // Nothing was written, logged or announced by making it.
    EXPECT_TRUE(h.preferences->writes.empty());
    EXPECT_TRUE(h.log->lines().empty());
    // Settling runs the queue first, so an announcement that was merely waiting would show up here
    // too.
    EXPECT_TRUE(h.settle().empty());
    EXPECT_TRUE(h.feedStreams->opens().empty());
    EXPECT_FALSE(f.audioLevels->streamHeld());
}

TEST_F(SessionStateTest, StoredPreferencesAreReadStrictly) {
    struct Case {
        std::map<std::string, std::string> stored;
        WindowPlace place;
        bool inspector;
        bool assistant;
        BookmarkSort sort;
    } cases[] = {
        {{{"place", "library"},
          {"inspectorShown", "false"},
          {"assistantShown", "true"},
          {"bookmarkSort", "name"}},
         WindowPlace::library,
         false,
         true,
         BookmarkSort::name},
        // Near misses give the defaults: no case folding, no other truths.
        {{{"place", "Library"}, {"inspectorShown", "no"}, {"assistantShown", "1"}, {"bookmarkSort", "Name"}},
         WindowPlace::radio,
         true,
         false,
         BookmarkSort::frequency},
        {{{"place", ""},
          {"inspectorShown", "TRUE"},
          {"assistantShown", "yes"},
          {"bookmarkSort", "frequency"}},
         WindowPlace::radio,
         true,
         false,
         BookmarkSort::frequency},
    };
    // The stored values must be in place before start() reads them, so every case needs a harness
    // that has not been started yet.
    for (const Case& c : cases) {
        SessionHarness local;
        local.preferences->values = c.stored;
        const SessionFields& f = local.start().fields();
        EXPECT_EQ(f.place, c.place);
        EXPECT_EQ(f.inspectorShown, c.inspector);
        EXPECT_EQ(f.assistantShown, c.assistant);
        EXPECT_EQ(f.bookmarkSort, c.sort);
        // Falling back to a default must not write that default over the stored value.
        EXPECT_TRUE(local.preferences->writes.empty());
    }
}

TEST_F(SessionStateTest, ASameValueStoreRunsItsReactionButAnnouncesNothing) {
    // The connection, the mirror and the held ids are all set up before the setter runs, because
    // the audio stream is expected to be held only as a result of the setter's reaction.
    OpenSession& s = h.open();
    // A held channel on a connection, so the reaction's follow of the audio levels shows.
    s.f_.daemon = testing::unreachedConnection();
    MirrorState m;
    v1::Capture cap;
    cap.set_capture_id("cap_1");
    cap.set_sample_rate(2'400'000);
    v1::Channel ch;
    ch.set_channel_id("chan_1");
    ch.set_capture_id("cap_1");
    m.captures.push_back(cap);
    m.channels.push_back(ch);
    s.store(Field::state, s.f_.state, m);
    h.hold(s, "cap_1", "chan_1");
    // Clears the announcements of the setup, so the next settle() reports on the inspector alone.
    h.settle();
    ASSERT_FALSE(s.fields().audioLevels->streamHeld());

    // The inspector is shown by default, so this stores an equal value. The preference is still
    // written and the audio stream is still taken up, yet no view is told.
    s.setInspectorShown(true);
    EXPECT_TRUE(h.settle().empty());
    EXPECT_EQ(h.preferences->writes, std::vector<std::string>{"inspectorShown=true"});
    EXPECT_TRUE(s.fields().audioLevels->streamHeld());

    s.setInspectorShown(false);
    // The first call changes true to false and is announced; the second stores false again and is
    // not. Both write the preference, which with the earlier write makes three.
    s.setInspectorShown(false);
    const auto got = h.settle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], FieldSet{Field::inspectorShown});
    EXPECT_EQ(h.preferences->writes.size(), 3u);
    EXPECT_FALSE(s.fields().audioLevels->streamHeld());
}

TEST_F(SessionStateTest, StoresOfOneTurnAreOneSignal) {
    AppSession& s = h.start();
    s.setFilterQuery("pmr");
    s.setMaxHold(false);
    s.setPointerHz(446'006'250);
    // A second store of the same field in one turn adds nothing to the set: four calls give three
    // fields in one signal.
    s.setFilterQuery("pmr4");
    // Nothing reaches a view before the queue's turn.
    EXPECT_TRUE(h.announced.empty());
    const auto got = h.settle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (FieldSet{Field::filterQuery, Field::maxHold, Field::pointerHz}));
    // Going from a value to no value is a change like any other.
    s.setPointerHz(std::nullopt);
    EXPECT_EQ(h.settle(), std::vector<FieldSet>{FieldSet{Field::pointerHz}});
}

TEST_F(SessionStateTest, SomeFieldsAnnounceEveryStore) {
    OpenSession& s = open();
    // Each store here puts in what the field already holds. Bookmarks, sweep, retune question and
    // daemon are announced without a comparison, while busy is compared and so stays out of the
    // set.
    s.store(Field::bookmarks, s.f_.bookmarks, BookmarkStore("/nonexistent/bookmarks.json"));
    s.store(Field::sweep, s.f_.sweep, std::optional<SweepState>());
    s.store(Field::retuneQuestion, s.f_.retuneQuestion, std::optional<RetuneQuestion>());
    s.store(Field::daemon, s.f_.daemon, std::shared_ptr<DaemonConnection>());
    s.store(Field::busy, s.f_.busy, false);
    const auto got = h.settle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (FieldSet{Field::bookmarks, Field::sweep, Field::retuneQuestion, Field::daemon}));
}

TEST_F(SessionStateTest, TheMirrorCountsAsChangedOnlyByItsContent) {
    OpenSession& s = open();
    MirrorState base;
    base.captures = listOf<v1::Capture>({stateCapture("cap_1", 446'000'000)});
    base.seq = 7;
    s.store(Field::state, s.f_.state, base);
    EXPECT_EQ(h.settle().size(), 1u);

    // Only the sequence number moves, from 7 to 9. The new value must still be stored, as the
    // check on seq shows, but a view has nothing new to draw.
    MirrorState advanced = base;
    advanced.seq = 9;
    s.store(Field::state, s.f_.state, advanced);
    EXPECT_TRUE(h.settle().empty());
    EXPECT_EQ(s.fields().state.seq, 9u);

    MirrorState moved = advanced;
    moved.captures = listOf<v1::Capture>({stateCapture("cap_1", 446'100'000)});
    moved.seq = 10;
    s.store(Field::state, s.f_.state, moved);
    EXPECT_EQ(h.settle(), std::vector<FieldSet>{FieldSet{Field::state}});

    // A refused write raises no sequence but is news.
    MirrorState refused = moved;
    // The sequence stays at 10, copied from the state before, so the rejection list is the one
    // difference the comparison can find.
    v1::WriteRejected r;
    r.set_tag(3);
    refused.rejections = listOf<Rejection>({Rejection{r, {}}});
    s.store(Field::state, s.f_.state, refused);
    EXPECT_EQ(h.settle().size(), 1u);
}

TEST_F(SessionStateTest, HeldObjectsCompareTheirPendingCopyByContent) {
    OpenSession& s = open();
    HeldObject<v1::Channel> held;
    // made() keeps a pending copy of the channel beside its id, which is the part compared below.
    held.made(channel("chan_1", "cap_1", 12'500), "chan_1", h.now());
    s.store(Field::heldChannel, s.f_.heldChannel, held);
    EXPECT_EQ(h.settle().size(), 1u);
    HeldObject<v1::Channel> same = held;
    s.store(Field::heldChannel, s.f_.heldChannel, same);
    EXPECT_TRUE(h.settle().empty());
    HeldObject<v1::Channel> retuned = held;
    // The id stays the same and just the offset inside the pending message changes, from 12'500 to
    // 25'000. Comparing ids alone would miss it.
    retuned.pending->set_offset_hz(25'000);
    s.store(Field::heldChannel, s.f_.heldChannel, retuned);
    EXPECT_EQ(h.settle().size(), 1u);
}

// The tuned frequency is the capture's centre plus the held channel's offset. A channel found in
// the mirror wins over the pending copy: 446'000'000 + 6'250, not + 99'999. A sum below zero, such
// as 100'000 - 150'000, gives no value instead of wrapping round in the unsigned result.
TEST_F(SessionStateTest, TunedFrequency) {
    struct Case {
        const char* what;
        std::vector<v1::Capture> captures;
        std::vector<v1::Channel> channels;
        std::optional<v1::Channel> pending;
        std::optional<uint64_t> tuned;
    } cases[] = {
        {"nothing held", {}, {}, std::nullopt, std::nullopt},
        {"capture missing", {}, {channel("chan_1", "cap_1", 0)}, std::nullopt, std::nullopt},
        {"below 0 Hz",
         {stateCapture("cap_1", 100'000)},
         {channel("chan_1", "cap_1", -150'000)},
         std::nullopt,
         std::nullopt},
        {"in the mirror",
         {stateCapture("cap_1", 446'000'000)},
         {channel("chan_1", "cap_1", 6'250)},
         std::nullopt,
         446'006'250},
        {"mirror before pending",
         {stateCapture("cap_1", 446'000'000)},
         {channel("chan_1", "cap_1", 6'250)},
         channel("chan_1", "cap_1", 99'999),
         446'006'250},
        {"still pending",
         {stateCapture("cap_1", 446'000'000)},
         {},
         channel("chan_1", "cap_1", -18'750),
         445'981'250},
    };
    for (const Case& c : cases) {
        SessionHarness local;
        OpenSession& s = local.open();
        MirrorState m;
        m.captures = listOf<v1::Capture>(c.captures);
        m.channels = listOf<v1::Channel>(c.channels);
        s.store(Field::state, s.f_.state, m);
        HeldObject<v1::Channel> held;
        if (c.pending) {
            // made() supplies a pending channel, while adopted() gives just an id, so in those
            // cases the channel has to come from the mirror. The case named "nothing held" gets
            // neither.
            held.made(*c.pending, "chan_1", local.now());
        } else if (std::string(c.what) != "nothing held") {
            held.adopted("chan_1", local.now());
        }
        s.store(Field::heldChannel, s.f_.heldChannel, held);
        EXPECT_EQ(s.tunedHz(), c.tuned) << c.what;
    }
}

// Awaiting the sleep gives true when the hour has passed and false when it was cancelled, so the
// word recorded tells which one ended it. The coroutine keeps references, so the session and the
// vector must outlive it.
Task<> waitForever(OpenSession& s, std::vector<std::string>& ends) {
    auto nap = s.sleepFor(std::chrono::hours(1));
    const bool slept = co_await nap;
    ends.push_back(slept ? "slept" : "cancelled");
}

// The call has no end of its own. It returns once its stop token is set, so the word recorded
// proves that the stop reached the worker thread.
Task<> callUntilStopped(OpenSession& s, std::vector<std::string>& ends) {
    auto call = s.offThread([](std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::string("call ended");
    });
    ends.push_back(co_await call);
}

TEST_F(SessionStateTest, StopEndsTasksAndCallsAtQuit) {
    OpenSession& s = open();
    std::vector<std::string> ends;
    // Both tasks are stored in fields of the session, and the test never cancels them itself:
    // stop() has to end them.
    s.f_.running = waitForever(s, ends);
    s.f_.requestedExpiry = callUntilStopped(s, ends);
    s.stop();
    // The coroutines resume through the queue, so it must be run before they can finish.
    ASSERT_TRUE(h.queue->runUntil([&] { return s.f_.running->done() && s.f_.requestedExpiry->done(); }));
    // The sleep and the worker's call may end in either order, so the words are sorted before they
    // are compared.
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, (std::vector<std::string>{"call ended", "cancelled"}));
    // No call is taken after it.
    std::vector<std::string> late;
    // The references are passed as parameters because those are kept in the coroutine's frame.
    // Captures would belong to the lambda object, which is gone after this statement.
    Task<> refused = [](OpenSession& s, std::vector<std::string>& out) -> Task<> {
        auto call = s.offThread([](std::stop_token) { return 1; });
        try {
            co_await call;
        } catch (const CallRefused&) {
            out.push_back("refused");
        }
    }(s, late);
    // The refusal comes without a turn of the queue, so the task has finished by the time it is
    // returned.
    EXPECT_TRUE(refused.done());
    EXPECT_EQ(late, std::vector<std::string>{"refused"});
}

} // namespace
} // namespace corvane::app
