// Clients and a worker on many threads at once: every change lands in seq order for every watcher
// and on disk, exactly one of two resolves of a call wins, a delete during a stop's wait is seen by
// the stop, and a slow save holds back neither other conversations nor other changes of its own.

#include "CorvaneServer/AI/ConversationStore.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <google/protobuf/util/json_util.h>

#include <gtest/gtest.h>

#include "CorvaneServer/AI/CredentialStore.hpp"
#include "CorvaneServer/AI/tests/support/MemoryWorker.hpp"
#include "EngineCore/Devices/tests/IQTestSupport.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {
namespace {

namespace v1 = corvane::v1;
using engine::EngineError;

// What each test runs on: a store with test doubles for secrets and workers, and its records in a
// temporary directory. The directory is the first member, so it is destroyed last, after
// everything that writes below it.
struct Rig {
    engine::testing::TempDir dir;
    std::shared_ptr<testing::MemorySecrets> secrets = std::make_shared<testing::MemorySecrets>();
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<testing::MemoryLauncher> launcher = std::make_shared<testing::MemoryLauncher>();
    std::shared_ptr<TimerService> timers = std::make_shared<TimerService>(2);
    std::shared_ptr<ConversationStore> store;
    const ClientContext client{"cli_01J00000000000000000000000", "cli", "test"};

    explicit Rig(std::chrono::nanoseconds stopGrace = std::chrono::seconds(2)) {
        credentials = std::make_shared<CredentialStore>(dir.path() + "/ai.json", secrets);
        // A start for a provider without a credential is refused, so start() below depends on this
        // one being set.
        credentials->set("openai", "sk-test-abcdefgh12345678", "", "");
        ConversationStore::Timing timing;
        timing.stopGrace = stopGrace;
        // The two empty arguments are the callbacks for published and deleted conversations; these
        // tests follow the store through watches and the save hook instead.
        store = ConversationStore::create(credentials, launcher, dir.path() + "/conversations", {}, {},
                                          timing, timers);
    }
    ~Rig() {
        timers->stop();
        store.reset();
    }
    std::string start() {
        v1::StartConversationRequest request;
        request.set_provider("openai");
        return store->start(request, client).conversation_id();
    }
    std::string recordPath(const std::string& id) const {
        return dir.path() + "/conversations/" + id + "/conversation.json";
    }
    // The record on disk; a default conversation when there is none.
    v1::Conversation saved(const std::string& id) const {
        std::ifstream in(recordPath(id), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // A missing file gives empty text, which does not parse and leaves seq at 0, so a caller
        // comparing seq sees a mismatch rather than an error.
        v1::Conversation conversation;
        (void)google::protobuf::util::JsonStringToMessage(text.str(), &conversation);
        return conversation;
    }
};

// Every record written, in the order the writes began, per conversation.
class Writes {
public:
    // The hook captures this, and the store is held by reference, so the object must go before the
    // store does. Declaring it after the rig in a test gives that order.
    explicit Writes(ConversationStore& store) : store_(store) {
        store_.onSaving([this](const v1::Conversation& conversation) {
            std::lock_guard lock(mutex_);
            seqs_[conversation.conversation_id()].push_back(conversation.seq());
        });
    }
    // Installing an empty function takes the hook out, so that later saves do not call into a
    // destroyed object.
    ~Writes() { store_.onSaving({}); }
    std::vector<std::uint64_t> of(const std::string& id) {
        // Pairs with the lock in the hook, which runs while the test's threads are changing
        // conversations. An id with no writes gives an empty list.
        std::lock_guard lock(mutex_);
        return seqs_[id];
    }

private:
    ConversationStore& store_;
    std::mutex mutex_;
    std::map<std::string, std::vector<std::uint64_t>> seqs_;
};

// Holds the writes of one record until released, while every other write goes through.
class HeldSave {
public:
    // The hook runs before the record reaches the disk, so blocking in it freezes the write with
    // the earlier file still in place. Waiting on the condition variable gives up mutex_, which
    // lets hook calls for other records and the accessors below go on meanwhile.
    HeldSave(ConversationStore& store, std::string id) : store_(store), id_(std::move(id)) {
        store_.onSaving([this](const v1::Conversation& conversation) {
            std::unique_lock lock(mutex_);
            if (conversation.conversation_id() != id_)
                return;
            // Noted before the wait, so written() lists a held write too. After the release,
            // further writes are noted and pass without stopping.
            written_.push_back(conversation.seq());
            if (released_)
                return;
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        });
    }
    ~HeldSave() {
        // Comes first because a writer blocked in the hook wakes only once released_ is set;
        // taking the hook away would not wake it.
        release();
        store_.onSaving({});
    }
    bool awaitHeld() {
        std::unique_lock lock(mutex_);
        // Gives false after 60 seconds without a held write. held_ is never lowered, so the answer
        // stays true once a write was held, even after release().
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return held_ > 0; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::uint64_t> written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    ConversationStore& store_;
    const std::string id_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool released_ = false;
    std::vector<std::uint64_t> written_;
};

// A worker's message carries the whole turn so far, not a part to append: n is the full length of
// the text, and callers raise it from message to message. With waiting set, the turn also holds
// call c1, which then needs an approval.
v1::WorkerMessage piece(const std::string& id, int n, bool done, bool waiting = false) {
    v1::WorkerMessage message;
    message.mutable_turn()->set_turn_id(id);
    message.mutable_turn()->set_text(std::string(n, 'x'));
    message.mutable_turn()->set_at_ns(1);
    message.mutable_turn()->set_done(done);
    if (waiting) {
        auto* call = message.mutable_turn()->add_tools();
        call->set_call_id("c1");
        call->set_state(v1::TOOL_CALL_AWAITING_APPROVAL);
    }
    return message;
}

// Twenty rounds of message, streamed reply, approval and finish, with mode changes and listings
// mixed in and three watchers reading throughout. Each round has to finish its turn, because a
// message is accepted only when the conversation is idle.
TEST(ConversationStoreConcurrency, ClientsAndTheWorkerInterleave) {
    Rig rig;
    Writes writes(*rig.store);
    const auto id = rig.start();
    std::atomic<bool> running{true};
    std::vector<std::thread> watchers;
    std::atomic<int> outOfOrder{0};
    for (int w = 0; w < 3; ++w) {
        watchers.emplace_back([&] {
            auto watch = rig.store->watch(id, 0);
            std::uint64_t last = 0;
            // Clearing running is not enough to leave: the watch must have ended too, so the
            // watcher keeps checking the order through the final commits.
            while (running || !watch->ended()) {
                auto snapshot = watch->pop(std::chrono::milliseconds(20));
                if (!snapshot) {
                    if (watch->ended())
                        break;
                    continue;
                }
                // Seqs must rise, but gaps are allowed, since a watcher that falls far behind
                // loses its oldest snapshots.
                if ((*snapshot)->seq() <= last)
                    ++outOfOrder;
                last = (*snapshot)->seq();
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        const auto sent = rig.store->send(id, "go", rig.client);
        // The reply takes the next turn number: the first message is t1 and its reply t2; after
        // the second message there are three turns, so that reply is t4.
        const std::string reply = "t" + std::to_string(sent.turns_size() + 1);
        auto worker = rig.launcher->last();
        std::thread writer([&] {
            for (int i = 1; i < 20; ++i)
                worker->hooks.message(piece(reply, i, false));
            worker->hooks.message(piece(reply, 20, false, true));
        });
        std::thread meddler([&] {
            for (int i = 0; i < 20; ++i) {
                try {
                    // ASK leaves call c1 pending. AUTO would set it running, and then neither
                    // resolver below could win.
                    rig.store->setMode(id, v1::APPROVAL_MODE_ASK, rig.client);
                    rig.store->list();
                } catch (const EngineError&) {
                }
            }
        });
        // Both threads end before the race, so the call is already awaiting approval when the two
        // resolvers start.
        writer.join();
        meddler.join();
        // Two clients answer the one pending call: exactly one wins.
        std::atomic<int> wins{0};
        std::vector<std::thread> resolvers;
        for (int r = 0; r < 2; ++r) {
            resolvers.emplace_back([&] {
                try {
                    rig.store->resolve(id, "c1", true, v1::APPROVAL_SCOPE_ONCE, rig.client);
                    ++wins;
                } catch (const EngineError& error) {
                    // The loser finds the call no longer pending, which is a state error and not
                    // an unknown call or conversation.
                    EXPECT_EQ(error.code(), "FAILED_PRECONDITION");
                }
            });
        }
        for (auto& resolver : resolvers)
            resolver.join();
        EXPECT_EQ(wins.load(), 1);
        // Finishes the turn and makes the conversation idle again; without it the next round's
        // send would be refused.
        worker->hooks.message(piece(reply, 21, true));
    }
    running = false;
    // Ending the conversation ends its watches, which is what lets the watcher threads leave their
    // loops and be joined.
    const auto ended = rig.store->end(id, rig.client);
    for (auto& watcher : watchers)
        watcher.join();
    EXPECT_EQ(outOfOrder.load(), 0);
    const auto seqs = writes.of(id);
    ASSERT_FALSE(seqs.empty());
    // Gaps are expected, since streamed text alone is not saved; what counts is that the order
    // never turns back.
    for (std::size_t i = 1; i < seqs.size(); ++i)
        EXPECT_LT(seqs[i - 1], seqs[i]) << "an older record was written after a newer one";
    EXPECT_EQ(seqs.back(), ended.seq());
    EXPECT_EQ(rig.saved(id).seq(), ended.seq());
    EXPECT_EQ(rig.saved(id).state(), v1::CONVERSATION_ENDED);
}

TEST(ConversationStoreConcurrency, ASlowSaveHoldsNoOneBack) {
    Rig rig;
    const auto id = rig.start();
    HeldSave held(*rig.store, id);
    std::thread sender([&] { rig.store->send(id, "go", rig.client); }); // writes seq 2, held
    ASSERT_TRUE(held.awaitHeld()) << "the message's save began";

    // Meanwhile the conversation moves on, and others are started, listed and watched.
    auto others = std::async(std::launch::async, [&] {
        auto worker = rig.launcher->last();
        worker->hooks.message(piece("t2", 5, false)); // seq 3: a new turn, to be saved
        worker->hooks.message(piece("t2", 9, false)); // seq 4: streamed text only
        worker->hooks.message(piece("t2", 12, true)); // seq 5: done, to be saved
        rig.store->list();
        rig.store->watch(id, 0);
        return rig.start();
    });
    // The bounded wait turns a blocked operation into a failed check instead of a hung test, and
    // release() below is still reached.
    const bool through = others.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(through) << "operations waited for another's save";
    if (through) {
        const auto other = others.get();
        EXPECT_EQ(rig.saved(other).seq(), 1u) << "another conversation's record is written at once";
        // Only seq 1, from the start, is on disk: the hook holds seq 2 before its file is written,
        // while the record in memory is already at 5.
        EXPECT_EQ(rig.saved(id).seq(), 1u) << "the held write has not landed";
        EXPECT_EQ(rig.store->conversation(id)->seq(), 5u);
    }
    held.release();
    sender.join();
    // In the good case get() has used up the future, so it must not be waited on again. A late one
    // is waited for only after the release, which may be what it needs to finish.
    if (!through)
        others.wait();

    // The writer took the newest snapshot when it came back: seq 3 was never written over 5.
    EXPECT_EQ(held.written(), (std::vector<std::uint64_t>{2, 5}));
    EXPECT_EQ(rig.saved(id).seq(), 5u);
    EXPECT_EQ(rig.saved(id).state(), v1::CONVERSATION_IDLE);
}

TEST(ConversationStoreConcurrency, ADeleteWaitsForAWriteAtWork) {
    Rig rig;
    const auto id = rig.start();
    HeldSave held(*rig.store, id);
    std::thread sender([&] { rig.store->send(id, "go", rig.client); });
    ASSERT_TRUE(held.awaitHeld());
    std::thread deleter([&] { rig.store->remove(id, rig.client); });
    // The end is committed while the write is held; the delete then waits for the write.
    bool ended = false;
    // Polls with a deadline, so a delete that never commits the end fails the check instead of
    // hanging here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        const auto now = rig.store->conversation(id);
        // A record that is already gone counts as ended too, since the delete may get that far
        // between two polls.
        ended = !now || now->state() == v1::CONVERSATION_ENDED;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ended);
    // Released only now, after the end was seen, so that the delete has really overlapped the held
    // write.
    held.release();
    sender.join();
    deleter.join();
    EXPECT_FALSE(rig.store->conversation(id));
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() + "/conversations/" + id))
        << "no write made the directory again after the delete";
}

TEST(ConversationStoreConcurrency, ADeleteDuringAStopsWait) {
    // A grace far past the bound below: only the delete can end the wait in time.
    Rig rig(std::chrono::seconds(120));
    const auto id = rig.start();
    rig.store->send(id, "go", rig.client);
    std::thread deleter([&] {
        // Gives stopTurn time to begin its wait. Should the delete come first all the same, the
        // stop meets an unknown id, and the catch below accepts that error.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        rig.store->remove(id, rig.client);
    });
    const auto begun = std::chrono::steady_clock::now();
    try {
        const auto after = rig.store->stopTurn(id, rig.client);
        EXPECT_EQ(after.state(), v1::CONVERSATION_ENDED) << "or the end is seen";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), "INVALID_ARGUMENT");
    }
    // The bound lies between the delete, at about 0.3 seconds, and the 120-second grace, so a stop
    // that merely runs out its grace cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60))
        << "the stop's wait ends when the conversation goes";
    deleter.join();
    EXPECT_FALSE(rig.store->conversation(id));
}

} // namespace
} // namespace corvane::server
