/*
 * Drives the conversation store through its public calls and through the hooks of fake workers,
 * and checks the record in memory, the file on disk, the watchers and the events sent to the
 * worker. The fixture builds a fresh store over a temporary directory, with clocks that tests move
 * by hand, and collects what the store publishes and forgets. Most tests start a conversation,
 * send a message as turn t1, play the worker's reply as t2 and then read the record back. Seq is
 * the common yardstick: each commit raises it by one, so an unchanged seq proves that a refused or
 * late operation had no effect. The loading tests write record files first and call load()
 * afterwards.
 */
#include "CorvaneServer/AI/ConversationStore.hpp"
#include "common/tests/support/FileText.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "CorvaneServer/AI/CredentialStore.hpp"
#include "CorvaneServer/AI/SecretStore.hpp"
#include "CorvaneServer/AI/tests/support/MemoryWorker.hpp"
#include "CorvaneServer/Recording/tests/RefusedThreads.hpp"
#include "EngineCore/Devices/tests/IQTestSupport.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {
namespace {

namespace v1 = corvane::v1;
namespace fs = std::filesystem;
using engine::EngineError;
using engine::testing::TempDir;
using testing::MemoryLauncher;
using testing::MemorySecrets;
using testing::MemoryWorker;
using testing::refusingJThreads;
using testing::ThreadRefusal;
using testing::threadRefusals;
using testing::whatThrown;

// Set as the provider's credential by open(). The start test expects the launcher to receive
// exactly this value, while the test of worker events puts it into worker text and expects [key]
// in its place.
const std::string kKey = "sk-test-abcdefgh12345678";

using corvane::testing::contents;

// The text the store is expected to write for a record, with the newline that ends the file. Tests
// compare it with the file byte for byte, so a change of the saved format shows here.
std::string jsonOf(const v1::Conversation& conversation) {
    std::string text;
    EXPECT_TRUE(google::protobuf::util::MessageToJsonString(conversation, &text).ok());
    return text + "\n";
}

// A worker's message holding the whole turn so far. Sending the same id again replaces the text:
// "he" and then "hel" leaves "hel". The role is left unset, and the store fills it in.
v1::WorkerMessage turnMessage(const std::string& id, const std::string& text, bool done) {
    v1::WorkerMessage message;
    message.mutable_turn()->set_turn_id(id);
    message.mutable_turn()->set_text(text);
    message.mutable_turn()->set_done(done);
    message.mutable_turn()->set_at_ns(42);
    return message;
}

// Owns one store and everything it depends on. The callbacks and clock functions handed to the
// store capture the fixture, so the store must not outlive it; tests that reopen the store stop
// the timers and reset the store first, as TearDown does.
class ConversationStoreTest : public ::testing::Test {
public:
    void SetUp() override { open(); }
    // The timers' jobs and the store's hooks reach the fixture: both go first.
    void TearDown() override {
        timers->stop();
        store.reset();
    }

    // Builds new secrets, credentials, launcher, timers and store, but keeps the directory, the
    // clocks and the collected events. A test can therefore reopen over the same folder, and
    // launcher->workers starts again from empty.
    void open() {
        secrets = std::make_shared<MemorySecrets>();
        credentials = std::make_shared<CredentialStore>(dir.path() + "/ai.json", secrets);
        credentials->set("openai", kKey, "", "");
        launcher = std::make_shared<MemoryLauncher>();
        timers = std::make_shared<TimerService>(1);
        ConversationStore::Timing timing;
        timing.idleLimit = std::chrono::seconds(1800);
        // With an hour between sweeps, the sweep test decides itself when one runs, by calling
        // stopIdleWorkers().
        timing.sweepEvery = std::chrono::hours(1);
        // Idle time is measured on clockNs, which moves only when a test adds to it; the age of
        // loaded records is measured on wallNs, which stays where it was set.
        timing.now = [this] { return std::chrono::nanoseconds(clockNs.load()); };
        timing.wallNow = [this] { return wallNs.load(); };
        // Read here once, so a test that wants another grace has to set stopGrace and then open
        // the store again.
        timing.stopGrace = stopGrace;
        store = ConversationStore::create(
            credentials, launcher, folder(),
            [this](const ConversationPtr& conversation, const ClientContext& by) {
                // The store can publish from a timer thread or a worker's thread, so the lists are
                // guarded both here and where a test reads them.
                std::lock_guard lock(mutex);
                published.emplace_back(conversation->seq(), by.id);
            },
            [this](const std::string& id) {
                std::lock_guard lock(mutex);
                forgotten.push_back(id);
            },
            timing, timers);
    }

    std::string folder() const { return dir.path() + "/conversations"; }
    std::string recordPath(const std::string& id) const { return folder() + "/" + id + "/conversation.json"; }
    std::uint64_t savedSeq(const std::string& id) {
        v1::Conversation saved;
        // Default options refuse unknown keys, so this also checks that a saved record holds only
        // fields of the message.
        google::protobuf::util::JsonParseOptions options;
        EXPECT_TRUE(
            google::protobuf::util::JsonStringToMessage(contents(recordPath(id)), &saved, options).ok());
        return saved.seq();
    }
    v1::Conversation started(v1::ApprovalMode mode = v1::APPROVAL_MODE_UNSPECIFIED) {
        v1::StartConversationRequest request;
        request.set_provider("openai");
        request.set_mode(mode);
        return store->start(request, client);
    }
    // Copies the record, so later commits do not change what the caller holds. The id must be in
    // the store, as the pointer is not checked for null.
    v1::Conversation current(const std::string& id) { return *store->conversation(id); }
    // A conversation waiting on call c1, an approval (or a view tool) offering `offers`.
    std::string waitingOn(bool viewTool, std::vector<v1::ApprovalScope> offers = {}) {
        const auto id = started().conversation_id();
        store->send(id, "do it", client);
        v1::WorkerMessage message = turnMessage("t2", "asking", false);
        auto* call = message.mutable_turn()->add_tools();
        call->set_call_id("c1");
        call->set_state(viewTool ? v1::TOOL_CALL_AWAITING_CLIENT : v1::TOOL_CALL_AWAITING_APPROVAL);
        for (auto offer : offers)
            call->add_offers(offer);
        // The message goes to the newest worker, which is this conversation's only because it was
        // started just above. The user's message is t1 and the asking turn t2, so the call is
        // found at turns(1).tools(0).
        launcher->last()->hooks.message(message);
        EXPECT_EQ(current(id).state(), v1::CONVERSATION_WAITING);
        return id;
    }

    TempDir dir;
    std::shared_ptr<MemorySecrets> secrets;
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<MemoryLauncher> launcher;
    std::shared_ptr<TimerService> timers;
    std::shared_ptr<ConversationStore> store;
    // Atomic because the store may read the clocks from its own threads while a test moves them.
    std::atomic<std::int64_t> clockNs{1'000'000'000};
    std::atomic<std::int64_t> wallNs{engine::WallClock::realNowNs()};
    std::chrono::nanoseconds stopGrace = std::chrono::seconds(2);
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::string>> published;
    std::vector<std::string> forgotten;
    const ClientContext client{"cli_01J00000000000000000000000", "cli", "test"};
};

TEST_F(ConversationStoreTest, StartCommitsSeqOneAndSavesPrivately) {
    const auto conversation = started();
    EXPECT_EQ(conversation.seq(), 1u);
    EXPECT_EQ(conversation.state(), v1::CONVERSATION_IDLE);
    EXPECT_EQ(conversation.turns_size(), 0);
    // The request left the mode unspecified; the record must name the real default, so clients
    // never see an unspecified mode.
    EXPECT_EQ(conversation.mode(), v1::APPROVAL_MODE_ASK);
    EXPECT_EQ(conversation.started_by().client_id(), client.id);
    // rfind with position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(conversation.conversation_id().rfind("conv_", 0), 0u);
    const std::string path = recordPath(conversation.conversation_id());
    EXPECT_EQ(contents(path), jsonOf(conversation));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may read or write the record, and only the owner may enter the folder,
    // whatever the umask of the process.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(launcher->starts.size(), 1u);
    const auto& start = launcher->starts[0];
    EXPECT_EQ(start.conversation_id(), conversation.conversation_id());
    EXPECT_EQ(start.provider(), "openai");
    EXPECT_EQ(start.socket(), "/run/test.sock");
    EXPECT_EQ(start.transcript_path(), folder() + "/" + conversation.conversation_id() + "/transcript.jsonl");
    EXPECT_FALSE(start.resume());
    EXPECT_EQ(launcher->secrets[0], kKey);
    std::lock_guard lock(mutex);
    // One start makes exactly one published commit, under the id of the client that asked.
    EXPECT_EQ(published, (std::vector<std::pair<std::uint64_t, std::string>>{{1, client.id}}));
}

TEST_F(ConversationStoreTest, StreamedTextIsNotSavedAndTheFinishedTurnIs) {
    const auto id = started().conversation_id();
    const auto sent = store->send(id, "  hello\n", client);
    EXPECT_EQ(sent.turns(0).turn_id(), "t1");
    // The blanks and the newline around the message are trimmed before it is stored.
    EXPECT_EQ(sent.turns(0).text(), "hello");
    EXPECT_EQ(sent.state(), v1::CONVERSATION_THINKING);
    ASSERT_EQ(launcher->last()->sent().size(), 1u);
    EXPECT_EQ(launcher->last()->sent()[0].user().turn_id(), "t1");
    EXPECT_EQ(savedSeq(id), 2u);
    launcher->last()->hooks.message(turnMessage("t2", "he", false));
    launcher->last()->hooks.message(turnMessage("t2", "hel", false));
    // The start is seq 1, the message 2, "he" 3 and "hel" 4. The file stays at 3, because the last
    // commit only made the text of a known turn longer.
    EXPECT_EQ(current(id).seq(), 4u);
    EXPECT_EQ(savedSeq(id), 3u) << "the first piece adds a turn; more text of it is not saved";
    launcher->last()->hooks.message(turnMessage("t2", "hello", true));
    EXPECT_EQ(current(id).state(), v1::CONVERSATION_IDLE);
    // Finishing the turn is saved at once, and it brings along the streamed text that had not been
    // written.
    EXPECT_EQ(savedSeq(id), 5u);
    EXPECT_EQ(store->send(id, "more", client).turns(2).turn_id(), "t3");
    std::lock_guard lock(mutex);
    EXPECT_EQ(published.back().second, client.id);
    // Index k holds seq k + 1, so this is seq 4, the streamed piece: commits caused by the worker
    // are published as the daemon's, not the client's.
    EXPECT_EQ(published[3].second, "daemon");
}

TEST_F(ConversationStoreTest, WatchReplaysThenFollowsUntilTheEnd) {
    const auto id = started().conversation_id();
    auto fresh = store->watch(id, 0);
    auto upToDate = store->watch(id, 1);
    // A watch from 0 gets the newest record at once, while one from seq 1 already has it and waits
    // for the next commit.
    EXPECT_EQ((*fresh->pop(std::chrono::milliseconds(0)))->seq(), 1u);
    EXPECT_FALSE(upToDate->pop(std::chrono::milliseconds(0)));
    store->send(id, "hi", client);
    EXPECT_EQ((*upToDate->pop(std::chrono::milliseconds(0)))->seq(), 2u);
    // The first of these adds t2 with empty text. The 200 messages take seq from 2 to 202.
    for (int i = 0; i < 200; ++i)
        launcher->last()->hooks.message(turnMessage("t2", std::string(i, 'x'), false));
    // The history is bounded at 64 snapshots, here seqs 139 to 202, so a watch from 150 is still
    // covered and continues at 151 without a gap.
    EXPECT_EQ(store->historySize(id), 64u);
    auto behind = store->watch(id, 150);
    EXPECT_EQ((*behind->pop(std::chrono::milliseconds(0)))->seq(), 151u);
    // The first watcher read nothing through 201 commits: it holds the newest 128.
    std::vector<std::uint64_t> seqs;
    while (auto snapshot = fresh->pop(std::chrono::milliseconds(0)))
        seqs.push_back((*snapshot)->seq());
    ASSERT_EQ(seqs.size(), 128u);
    // The watcher missed seqs 2 to 202, which is 201 commits. Its queue keeps the newest 128 and
    // drops the oldest, so it begins at 75.
    EXPECT_EQ(seqs.front(), 202u - 127u);
    EXPECT_EQ(seqs.back(), 202u);
    EXPECT_EQ(store->watcherCount(id), 3u);
    // Letting go of the watch is all it takes to unregister it; there is no separate call.
    upToDate.reset();
    EXPECT_EQ(store->watcherCount(id), 2u);
    const auto ended = store->end(id, client);
    EXPECT_TRUE(launcher->last()->stopped);
    // The final record is queued before the watch is closed, so a watcher learns why it ended.
    // ended() is true once that record has been taken.
    EXPECT_EQ((*fresh->pop(std::chrono::milliseconds(0)))->state(), v1::CONVERSATION_ENDED);
    EXPECT_TRUE(fresh->ended());
    EXPECT_EQ(store->watcherCount(id), 0u);
    EXPECT_EQ(store->historySize(id), 0u);
    // A watch opened after the end still gets the final record once; one that already has that seq
    // is over at once.
    auto late = store->watch(id, 0);
    EXPECT_EQ((*late->pop(std::chrono::milliseconds(0)))->seq(), ended.seq());
    EXPECT_TRUE(late->ended());
    EXPECT_TRUE(store->watch(id, ended.seq())->ended());
    // Ending twice is harmless: the second call gives back the same record and commits nothing.
    EXPECT_EQ(store->end(id, client).seq(), ended.seq());
    EXPECT_THROW(store->watch("conv_missing", 0), EngineError);
}

// A watcher that comes back after a streamed reply gets every snapshot it missed as the live one saw it,
// though each streamed snapshot shares its unchanged turns with an earlier one.
TEST_F(ConversationStoreTest, ReplayedStreamedCommitsAreTheSnapshotsCommitted) {
    const auto id = started().conversation_id();
    auto live = store->watch(id, 0);
    store->send(id, "hi", client);
    const std::vector<std::pair<const char*, bool>> pieces = {
        {"a", false}, {"ab", false}, {"abc", false}, {"abc", true}};
    for (const auto& [text, done] : pieces)
        launcher->last()->hooks.message(turnMessage("t2", text, done));
    store->send(id, "again", client);
    for (int i = 1; i <= 70; ++i)
        launcher->last()->hooks.message(turnMessage("t4", std::string(i, 'y'), false));
    // The live watcher is read only now. That loses nothing, since the 77 commits made here fit in
    // its queue of 128, and so its snapshots can serve as the reference.
    std::vector<ConversationPtr> seen;
    while (auto snapshot = live->pop(std::chrono::milliseconds(0)))
        seen.push_back(*snapshot);
    ASSERT_EQ(seen.back()->seq(), current(id).seq());
    // The newest seq is 77, so the three starting points are 13, 47 and 76. The first is the
    // furthest the history of 64 reaches back: it must replay 14 to 77.
    for (const std::uint64_t since :
         {seen.back()->seq() - 64, seen.back()->seq() - 30, seen.back()->seq() - 1}) {
        SCOPED_TRACE(since);
        auto behind = store->watch(id, since);
        for (auto expected = since + 1; expected <= seen.back()->seq(); ++expected) {
            const auto snapshot = behind->pop(std::chrono::milliseconds(0));
            ASSERT_TRUE(snapshot) << "seq " << expected;
            const auto& committed = *std::find_if(
                seen.begin(), seen.end(), [&](const ConversationPtr& s) { return s->seq() == expected; });
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(**snapshot, *committed))
                << (*snapshot)->DebugString() << "instead of\n"
                << committed->DebugString();
        }
        // The replay stops at the newest commit and gives no snapshot twice.
        EXPECT_FALSE(behind->pop(std::chrono::milliseconds(0)));
    }
}

TEST_F(ConversationStoreTest, OperationsRefuseWhatTheStateDoesNotAdmit) {
    struct Case {
        const char* what;
        std::function<void(ConversationStoreTest&, const std::string& id)> call;
        std::string code;
        std::string message; // <id> stands for the conversation id
    };
    auto sendText = [](std::string text) {
        // Captures the text by value, because the returned function is called long after sendText
        // has returned.
        return [text](ConversationStoreTest& t, const std::string& id) { t.store->send(id, text, t.client); };
    };
    const std::vector<Case> idle = {
        {"blank message", sendText(" \n\t"), "INVALID_ARGUMENT", "the message is empty"},
        {"resolve while idle",
         [](ConversationStoreTest& t, const std::string& id) {
             t.store->resolve(id, "c1", true, v1::APPROVAL_SCOPE_ONCE, t.client);
         },
         "FAILED_PRECONDITION", "<id> is not waiting on an approval for call c1"},
        {"answer while idle",
         [](ConversationStoreTest& t, const std::string& id) {
             v1::AnswerViewToolRequest request;
             request.set_conversation_id(id);
             request.set_call_id("c1");
             t.store->answerView(request, t.client);
         },
         "FAILED_PRECONDITION", "<id> is not waiting on a view tool's answer for call c1"},
    };
    // Each case gets a conversation of its own, so one that wrongly changed something cannot spoil
    // the next.
    for (const auto& c : idle) {
        const auto conversation = started();
        const auto id = conversation.conversation_id();
        try {
            c.call(*this, id);
            ADD_FAILURE() << c.what << " succeeded";
        } catch (const EngineError& error) {
            std::string expected = c.message;
            // Only a leading <id> is replaced; its four characters are cut off and the real id is
            // put in front.
            if (expected.rfind("<id>", 0) == 0)
                expected = id + expected.substr(4);
            EXPECT_EQ(error.code(), c.code) << c.what;
            EXPECT_EQ(error.message(), expected) << c.what;
            EXPECT_EQ(error.target(), id) << c.what;
        }
        EXPECT_EQ(current(id).seq(), conversation.seq()) << c.what << " changed nothing";
    }

    const auto thinking = started().conversation_id();
    store->send(thinking, "hi", client);
    try {
        store->send(thinking, "again", client);
        ADD_FAILURE();
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "the assistant is on a turn; a message can be sent when it is idle");
    }

    // The order of these two matters further down: the approval's worker is the last but one in
    // the launcher's list, and the view's is the last.
    const auto approval = waitingOn(false, {v1::APPROVAL_SCOPE_ONCE});
    const auto view = waitingOn(true);
    struct Refusal {
        std::string id;
        std::function<void()> call;
        std::string message;
    };
    // These refusals are decided by the pending call: its id, its kind and the scopes it offers.
    // Scope 7 has no name in the enum, so the message gives the number instead.
    const std::vector<Refusal> refusals = {
        {approval, [&] { store->resolve(approval, "c1", true, v1::APPROVAL_SCOPE_CONVERSATION, client); },
         "call c1 cannot be allowed for the conversation; it offers once"},
        {approval, [&] { store->resolve(approval, "c1", true, static_cast<v1::ApprovalScope>(7), client); },
         "call c1 cannot be allowed with scope 7; it offers once"},
        {approval, [&] { store->resolve(approval, "c2", true, v1::APPROVAL_SCOPE_ONCE, client); },
         approval + " is not waiting on an approval for call c2"},
        {view, [&] { store->resolve(view, "c1", true, v1::APPROVAL_SCOPE_ONCE, client); },
         view + " is not waiting on an approval for call c1"},
        {approval, [&] { store->send(approval, "hi", client); },
         "the assistant is waiting for an answer to a call; a message can be sent when it is idle"},
    };
    for (const auto& r : refusals) {
        // Read before each call, since a refusal must leave the record as it was and several of
        // these cases share one conversation.
        const auto before = current(r.id).seq();
        try {
            r.call();
            ADD_FAILURE() << r.message;
        } catch (const EngineError& error) {
            EXPECT_EQ(error.message(), r.message);
            EXPECT_EQ(error.target(), r.id);
        }
        EXPECT_EQ(current(r.id).seq(), before);
    }

    // Declining needs no offer; an approval is sent as once; the second resolve fails.
    const auto declined = store->resolve(approval, "c1", false, v1::APPROVAL_SCOPE_CONVERSATION, client);
    EXPECT_EQ(declined.state(), v1::CONVERSATION_THINKING);
    EXPECT_EQ(declined.turns(1).tools(0).state(), v1::TOOL_CALL_REFUSED);
    // The view conversation was started after this one, so last() would be the wrong worker. The
    // declined call is reported with no scope, although the client passed one.
    const auto event = launcher->workers[launcher->workers.size() - 2]->sent().back();
    EXPECT_FALSE(event.resolved().approved());
    EXPECT_EQ(event.resolved().scope(), v1::APPROVAL_SCOPE_UNSPECIFIED);
    EXPECT_THROW(store->resolve(approval, "c1", false, v1::APPROVAL_SCOPE_ONCE, client), EngineError);

    // Ended conversations keep their mode and have no turn to stop.
    store->end(thinking, client);
    for (auto call :
         std::vector<std::function<void()>>{[&] { store->setMode(thinking, v1::APPROVAL_MODE_AUTO, client); },
                                            [&] { store->stopTurn(thinking, client); }}) {
        EXPECT_THROW(call(), EngineError);
    }
    // The loop above has already shown that both calls throw, so these blocks look only at the
    // words of the errors.
    try {
        store->setMode(thinking, v1::APPROVAL_MODE_AUTO, client);
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "the conversation has ended; its mode cannot change");
    }
    try {
        store->stopTurn(thinking, client);
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "the conversation has ended; there is no turn to stop");
    }
    try {
        store->send("conv_nothing", "hi", client);
        ADD_FAILURE();
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), "INVALID_ARGUMENT");
        EXPECT_EQ(error.message(),
                  "there is no conversation called conv_nothing; ListConversations lists them");
        EXPECT_EQ(error.target(), "conv_nothing");
    }
}

TEST_F(ConversationStoreTest, StartRefusals) {
    v1::StartConversationRequest tools;
    tools.set_provider("openai");
    // The third name repeats the first, and the error must name the duplicate as its target so
    // that a client can point at it.
    for (const char* name : {"a", "b", "a"})
        tools.add_view_tools()->set_name(name);
    try {
        store->start(tools, client);
        ADD_FAILURE();
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "two view tools are called a");
        EXPECT_EQ(error.target(), "a");
    }
    v1::StartConversationRequest missing;
    // No credential was set for this provider, so the start is refused with an error whose target
    // is the provider.
    missing.set_provider("anthropic");
    try {
        store->start(missing, client);
        ADD_FAILURE();
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), "CREDENTIAL_MISSING");
        EXPECT_EQ(error.target(), "anthropic");
    }
    // Makes the launcher fail, so the refusal comes after the request itself was accepted. The
    // start must then take back whatever it had prepared.
    launcher->failure = EngineError("PROVIDER_UNAVAILABLE", "no corv", "openai");
    EXPECT_THROW(started(), EngineError);
    // Holds for all three refusals above: not one of them left a conversation in memory.
    EXPECT_EQ(store->size(), 0u);
    EXPECT_TRUE(!fs::exists(folder()) || fs::is_empty(folder())) << "nothing is left on disk";
}

TEST_F(ConversationStoreTest, ApprovalsViewAnswersAndModeReachTheWorkerFirst) {
    const auto approval = waitingOn(false, {});
    // An unspecified scope counts as once, and once is allowed even though this call lists no
    // offers.
    const auto approved = store->resolve(approval, "c1", true, v1::APPROVAL_SCOPE_UNSPECIFIED, client);
    EXPECT_EQ(approved.turns(1).tools(0).state(), v1::TOOL_CALL_RUNNING);
    EXPECT_EQ(launcher->last()->sent().back().resolved().scope(), v1::APPROVAL_SCOPE_ONCE);

    const auto view = waitingOn(true);
    v1::AnswerViewToolRequest answer;
    answer.set_conversation_id(view);
    answer.set_call_id("c1");
    answer.set_result_text("14.2 MHz");
    answer.set_is_error(true);
    const auto answered = store->answerView(answer, client);
    EXPECT_EQ(answered.turns(1).tools(0).state(), v1::TOOL_CALL_DONE);
    // A failed answer still finishes the call: the state is done, and the failure is kept in the
    // separate flag.
    EXPECT_TRUE(answered.turns(1).tools(0).is_error());
    EXPECT_EQ(launcher->last()->sent().back().view_answer().result_text(), "14.2 MHz");

    const auto automatic = waitingOn(false, {v1::APPROVAL_SCOPE_ONCE});
    // Switching to AUTO also answers an approval that is already waiting: the call runs and the
    // conversation thinks on, without a resolve from the client.
    const auto moved = store->setMode(automatic, v1::APPROVAL_MODE_AUTO, client);
    EXPECT_EQ(moved.state(), v1::CONVERSATION_THINKING);
    EXPECT_EQ(moved.turns(1).tools(0).state(), v1::TOOL_CALL_RUNNING);
    // The mode change is the last event the worker gets here, so no resolve follows it.
    EXPECT_EQ(launcher->last()->sent().back().set_mode().mode(), v1::APPROVAL_MODE_AUTO);
    // A mode outside the enum falls back to ASK, the stricter one, and is committed as a single
    // ordinary change.
    const auto asked = store->setMode(automatic, static_cast<v1::ApprovalMode>(9), client);
    EXPECT_EQ(asked.mode(), v1::APPROVAL_MODE_ASK);
    EXPECT_EQ(asked.seq(), moved.seq() + 1);

    const auto viewAuto = waitingOn(true);
    // AUTO covers approvals only. A view tool needs a result that the client alone can give, so
    // the conversation goes on waiting.
    EXPECT_EQ(store->setMode(viewAuto, v1::APPROVAL_MODE_AUTO, client).state(), v1::CONVERSATION_WAITING);
}

TEST_F(ConversationStoreTest, StopTurnClosesWhatTheWorkerLeavesOpen) {
    // The worker answers the stop itself: no commit of the store's own, and the wait ends with that
    // answer; the grace is made so long that running it out cannot pass for it.
    timers->stop();
    store.reset();
    // Takes effect only through open(), which copies it into the store's timing.
    stopGrace = std::chrono::seconds(120);
    open();
    const auto answered = started().conversation_id();
    store->send(answered, "hi", client);
    auto worker = launcher->last();
    std::thread answer([&] {
        // The first event sent is the user's message and the second the stop, so the answer goes
        // out only once the store is really waiting for it.
        while (worker->sent().size() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        v1::WorkerMessage stopped = turnMessage("t2", "cut", true);
        stopped.mutable_turn()->set_stop_reason(v1::STOP_REASON_STOPPED);
        worker->hooks.message(stopped);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto byWorker = store->stopTurn(answered, client);
    answer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(byWorker.turns(1).text(), "cut");
    // The store added no commit after the worker's, so the caller got the newest record.
    EXPECT_EQ(current(answered).seq(), byWorker.seq());

    // A worker that never answers: after the 2 s grace the store adds the stopped reply and ignores
    // late writes.
    timers->stop();
    store.reset();
    stopGrace = std::chrono::seconds(2);
    open();
    const auto silent = started().conversation_id();
    store->send(silent, "hi", client);
    const auto waited = std::chrono::steady_clock::now();
    const auto closed = store->stopTurn(silent, client);
    // Slightly under the 2 seconds of grace, which leaves room for timer rounding while still
    // proving that the store waited.
    EXPECT_GE(std::chrono::steady_clock::now() - waited, std::chrono::milliseconds(1900));
    EXPECT_EQ(closed.state(), v1::CONVERSATION_IDLE);
    // The worker had written nothing, so the store itself adds t2, marked as stopped; the user's
    // message does not stay without a reply.
    ASSERT_EQ(closed.turns_size(), 2);
    EXPECT_EQ(closed.turns(1).turn_id(), "t2");
    EXPECT_EQ(closed.turns(1).stop_reason(), v1::STOP_REASON_STOPPED);
    launcher->last()->hooks.message(turnMessage("t2", "late", true));
    // Had the late message been folded in, seq would have grown and the stopped reply would have
    // been overwritten.
    EXPECT_EQ(current(silent).seq(), closed.seq());
    EXPECT_EQ(store->stopTurn(silent, client).seq(), closed.seq()) << "idle: unchanged";
}

TEST_F(ConversationStoreTest, WorkerEventsFoldFailAndIgnore) {
    const auto id = started().conversation_id();
    store->send(id, "hi", client);
    auto worker = launcher->last();
    const auto seq = current(id).seq();
    // A worker may write only turns of its own: t1 is the user's, so the message is dropped
    // without a commit.
    worker->hooks.message(turnMessage("t1", "mine now", true)); // the user's turn
    EXPECT_EQ(current(id).seq(), seq);
    v1::WorkerMessage keyed = turnMessage("t2", "the key is " + kKey, false);
    worker->hooks.message(keyed);
    // The key is replaced before the text enters the record, so neither the watchers nor the file
    // get to see it.
    EXPECT_EQ(current(id).turns(1).text(), "the key is [key]");
    EXPECT_EQ(current(id).turns(1).role(), v1::ROLE_ASSISTANT);

    // Exit mid-turn fails it; the stale worker's later writes are ignored.
    worker->hooks.exited(137);
    const auto failed = current(id);
    EXPECT_EQ(failed.state(), v1::CONVERSATION_FAILED);
    EXPECT_EQ(failed.error().message(), "the assistant stopped unexpectedly (status 137)");
    EXPECT_EQ(failed.error().target(), id);
    EXPECT_FALSE(store->hasWorker(id));
    worker->hooks.message(turnMessage("t2", "late", true));
    EXPECT_EQ(current(id).seq(), failed.seq());

    // A failure with an empty code and target, its words redacted.
    const auto other = started().conversation_id();
    v1::WorkerMessage failure;
    failure.mutable_failure()->mutable_error()->set_message("bad key " + kKey);
    launcher->last()->hooks.message(failure);
    // Fields the worker leaves empty are filled in, so a client finds a code and a target in the
    // error whatever the worker sent.
    EXPECT_EQ(current(other).error().code(), "INTERNAL");
    EXPECT_EQ(current(other).error().message(), "bad key [key]");
    EXPECT_EQ(current(other).error().target(), other);
    EXPECT_TRUE(launcher->last()->stopped);

    // Exit between turns keeps it idle; the next message resumes a new worker.
    const auto idle = started().conversation_id();
    auto first = launcher->last();
    // The same hook as above, but with no turn open: the worker is dropped and the record stays
    // idle, ready for another message.
    first->hooks.exited(0);
    EXPECT_EQ(current(idle).state(), v1::CONVERSATION_IDLE);
    EXPECT_FALSE(store->hasWorker(idle));
    store->send(idle, "again", client);
    // Resume tells the new worker to carry on an existing conversation; a first start has it
    // false.
    EXPECT_TRUE(launcher->starts.back().resume());
    EXPECT_NE(launcher->last(), first);
    // The message is marked done, so folding it in would have turned the state idle; that is how
    // the check below would notice it.
    first->hooks.message(turnMessage("t2", "from the old one", true));
    EXPECT_EQ(current(idle).state(), v1::CONVERSATION_THINKING) << "a replaced worker changes nothing";

    // A write failure fails the conversation on a timer thread.
    launcher->last()->hooks.writeFailed(
        EngineError::internalError("the assistant is not reading its input (x)"));
    // The failure is handled on another thread, so this polls for up to 200 times 10 ms, about 2
    // seconds.
    for (int i = 0; i < 200 && current(idle).state() != v1::CONVERSATION_FAILED; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(current(idle).state(), v1::CONVERSATION_FAILED);
    EXPECT_EQ(current(idle).error().message(), "the assistant is not reading its input (x)");
}

TEST_F(ConversationStoreTest, IdleSweepStopsAtTheLimitExactly) {
    const auto id = started().conversation_id();
    // One nanosecond short of the limit the worker stays, and at exactly 1800 seconds it goes, so
    // the limit itself counts as idle for too long.
    clockNs += std::chrono::nanoseconds(std::chrono::seconds(1800)).count() - 1;
    store->stopIdleWorkers();
    EXPECT_TRUE(store->hasWorker(id));
    clockNs += 1;
    store->stopIdleWorkers();
    EXPECT_FALSE(store->hasWorker(id));
    EXPECT_EQ(current(id).seq(), 1u) << "the sweep changes no record";
}

TEST_F(ConversationStoreTest, DeleteRemovesFilesAndForgets) {
    const auto id = started().conversation_id();
    // Watching from seq 1 means the next snapshot can only be the end that the delete commits.
    auto watch = store->watch(id, 1);
    store->remove(id, client);
    EXPECT_FALSE(fs::exists(folder() + "/" + id));
    EXPECT_FALSE(store->conversation(id));
    // A delete ends the conversation first, so watchers see a final record although the files and
    // the record in the store are already gone.
    EXPECT_EQ((*watch->pop(std::chrono::milliseconds(0)))->state(), v1::CONVERSATION_ENDED);
    EXPECT_TRUE(watch->ended());
    std::lock_guard lock(mutex);
    // The callback for forgotten ids is called exactly once, so whoever keeps data by conversation
    // id can drop it.
    EXPECT_EQ(forgotten, std::vector<std::string>{id});
}

TEST_F(ConversationStoreTest, TrimKeepsConversationsWithWorkers) {
    // 101 start with workers; ending them all but two leaves candidates.
    std::vector<std::string> ids;
    for (int i = 0; i < 103; ++i) {
        ids.push_back(started().conversation_id());
        // Moves the clock by one nanosecond, so that no two starts fall on the same reading of it.
        clockNs += 1;
    }
    EXPECT_EQ(store->size(), 103u) << "every one has a worker, so none is trimmed";
    // Workers are launched in the order of the starts, so worker i belongs to ids[i]. Afterwards
    // only ids[101] and ids[102] still have one.
    for (int i = 0; i < 101; ++i)
        launcher->workers[i]->hooks.exited(0);
    started(); // the next start trims the oldest without a worker
    // The new start makes 104 conversations, and four must go to get back to 100: ids 0 to 3, the
    // oldest without a worker.
    EXPECT_EQ(store->size(), 100u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(store->conversation(ids[i])) << i;
    EXPECT_TRUE(store->conversation(ids[101]));
}

TEST_F(ConversationStoreTest, StopAllSavesAndEndsWatches) {
    const auto id = started().conversation_id();
    store->send(id, "hi", client);
    launcher->last()->hooks.message(turnMessage("t2", "a", false));
    launcher->last()->hooks.message(turnMessage("t2", "ab", false));
    // The last piece is streamed text only, so the file is one commit behind. This difference is
    // what stopAll must close.
    EXPECT_LT(savedSeq(id), current(id).seq());
    auto watch = store->watch(id, current(id).seq());
    store->stopAll();
    EXPECT_EQ(savedSeq(id), current(id).seq());
    EXPECT_TRUE(watch->ended());
    EXPECT_TRUE(launcher->last()->stopped);
    // Stopping keeps the turn open as it was; a record saved while thinking is closed when it is
    // next loaded.
    EXPECT_EQ(current(id).state(), v1::CONVERSATION_THINKING);
    try {
        started();
        ADD_FAILURE();
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "the daemon is stopping");
    }
}

// The stop asks every worker at once, each on a thread of its own: a worker with no thread to spare
// (after others got theirs) is stopped on the stopping thread, and the daemon's stop goes on.
TEST_F(ConversationStoreTest, StopAllWithNoThreadForAWorkerStillStopsEveryOne) {
    for (const ThreadRefusal& refusal : threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        // Takes the earlier store down before another is opened, and the new launcher then counts
        // only the three workers started in this pass.
        TearDown(); // a store of its own for each
        open();
        for (int i = 0; i < 3; ++i) {
            started();
            clockNs += 1;
        }
        auto asked = std::make_shared<std::atomic<int>>(0);
        store->setThreadStart(refusingJThreads(refusal, asked, 2));
        EXPECT_EQ(whatThrown([&] { store->stopAll(); }), "");
        // One thread was asked for per worker, the refused request included, so a refusal did not
        // cut the loop short.
        EXPECT_EQ(asked->load(), 3);
        ASSERT_EQ(launcher->workers.size(), 3u);
        for (const auto& worker : launcher->workers)
            EXPECT_TRUE(worker->stopped);
    }
}

// ---- loading ----

v1::Conversation stored(const std::string& id, std::int64_t activityNs, v1::ConversationState state) {
    v1::Conversation conversation;
    conversation.set_conversation_id(id);
    conversation.set_state(state);
    conversation.set_started_at_ns(activityNs);
    conversation.set_seq(5);
    return conversation;
}

void write(const std::string& path, const std::string& text) {
    // Creates the conversation's directory as well, since tests write records before the store has
    // made its folder.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST_F(ConversationStoreTest, LoadKeepsTheNewestAndClosesInterruptedTurns) {
    // The store reads the same fixed value as its wall time, so the 90-day boundary can be tested
    // to the nanosecond: conv_edge at the cutoff stays, while conv_old, one nanosecond earlier, is
    // deleted.
    const std::int64_t now = wallNs.load();
    const std::int64_t day = 24LL * 3600 * 1'000'000'000LL;
    const std::int64_t cutoff = now - 90 * day;
    auto put = [&](const v1::Conversation& conversation) {
        write(recordPath(conversation.conversation_id()), jsonOf(conversation));
    };
    put(stored("conv_edge", cutoff, v1::CONVERSATION_IDLE));
    put(stored("conv_old", cutoff - 1, v1::CONVERSATION_IDLE));
    // Aged by its last turn, not by its start.
    auto talked = stored("conv_talked", cutoff - day, v1::CONVERSATION_IDLE);
    talked.set_last_turn_at_ns(cutoff);
    put(talked);
    // The opposite of the case before: it started a day inside the limit, but its last turn is one
    // nanosecond too old, so it goes.
    auto quiet = stored("conv_quiet", cutoff + day, v1::CONVERSATION_IDLE);
    quiet.set_last_turn_at_ns(cutoff - 1);
    put(quiet);
    auto byStart = stored("conv_bystart", now - day, v1::CONVERSATION_ENDED);
    // A last turn of 0 means there was none, and the start counts instead; read as a time, it
    // would make this record far too old.
    byStart.set_last_turn_at_ns(0);
    put(byStart);
    auto thinking = stored("conv_thinking", now - 2 * day, v1::CONVERSATION_THINKING);
    auto* t1 = thinking.add_turns();
    t1->set_turn_id("t1");
    t1->set_role(v1::ROLE_USER);
    auto* t2 = thinking.add_turns();
    t2->set_turn_id("t2");
    t2->set_role(v1::ROLE_ASSISTANT);
    // The interrupted reply already has some text, so the note about the restart is added after a
    // blank line and "T" is kept.
    t2->set_text("T");
    put(thinking);
    auto waiting = stored("conv_waiting", now - 3 * day, v1::CONVERSATION_WAITING);
    *waiting.add_turns() = *t1;
    // Here the restart came before the assistant wrote anything. There is no reply to extend, so
    // load() must add one, and it must drop the pending call, which has no worker left to take its
    // answer.
    waiting.mutable_pending()->set_call_id("c1");
    put(waiting);
    // A directory without a record and one whose name lacks the prefix: neither is loaded, and
    // neither is deleted.
    fs::create_directories(folder() + "/conv_x");
    write(folder() + "/notes/conversation.json", "{}");
    put(stored("conv_b", now - day, v1::CONVERSATION_IDLE));
    // The record still names conv_b but now lies under conv_a. Loading it under either id would
    // make the id and the path disagree, so it is passed over.
    fs::rename(folder() + "/conv_b", folder() + "/conv_a");
    // Carries a key the message does not have, as a file written by another build might. Numbers
    // of 64 bits are strings in protobuf's JSON, hence the quotes around them.
    write(folder() + "/conv_unknown/conversation.json",
          "{\"conversationId\":\"conv_unknown\",\"state\":\"CONVERSATION_IDLE\",\"startedAtNs\":\"" +
              std::to_string(now) + "\",\"seq\":\"3\",\"colour\":\"blue\"}\n");
    // Stands for a write that was cut off before its rename; load() clears such leftovers and
    // keeps the record beside them.
    write(folder() + "/conv_edge/conversation.json.tmp-12345", "partial");

    store->load();
    EXPECT_TRUE(store->conversation("conv_edge"));
    EXPECT_FALSE(store->conversation("conv_old"));
    EXPECT_FALSE(fs::exists(folder() + "/conv_old"));
    EXPECT_TRUE(store->conversation("conv_talked"));
    EXPECT_FALSE(store->conversation("conv_quiet"));
    EXPECT_FALSE(fs::exists(folder() + "/conv_quiet"));
    EXPECT_TRUE(store->conversation("conv_bystart"));
    EXPECT_FALSE(store->conversation("conv_x"));
    EXPECT_TRUE(fs::exists(folder() + "/conv_x")) << "left alone";
    EXPECT_FALSE(store->conversation("conv_a")) << "a record naming another id";
    EXPECT_TRUE(fs::exists(folder() + "/notes/conversation.json"));
    EXPECT_FALSE(fs::exists(folder() + "/conv_edge/conversation.json.tmp-12345"));

    const auto closed = *store->conversation("conv_thinking");
    EXPECT_EQ(closed.seq(), 6u);
    EXPECT_EQ(closed.state(), v1::CONVERSATION_IDLE);
    EXPECT_EQ(closed.turns(1).text(), "T\n\n(the daemon restarted during this turn)");
    EXPECT_EQ(closed.turns(1).stop_reason(), v1::STOP_REASON_RESTARTED);
    // The closed turn is saved during the load itself, so another restart does not find the record
    // still thinking and add the note again.
    EXPECT_EQ(savedSeq("conv_thinking"), 6u);
    const auto added = *store->conversation("conv_waiting");
    ASSERT_EQ(added.turns_size(), 2);
    EXPECT_EQ(added.turns(1).text(), "(the daemon restarted during this turn)");
    EXPECT_FALSE(added.has_pending());
    EXPECT_EQ(contents(recordPath("conv_bystart")), jsonOf(byStart)) << "not rewritten";

    // Unknown keys are not written back at the next save.
    store->setMode("conv_unknown", v1::APPROVAL_MODE_AUTO, client);
    // The mode change above forces a save, and the file is then written from the message, where
    // the unknown key has no place.
    EXPECT_EQ(contents(recordPath("conv_unknown")).find("colour"), std::string::npos);
}

TEST_F(ConversationStoreTest, LoadTrimsToTheNewestHundred) {
    const std::int64_t now = engine::WallClock::realNowNs();
    for (int i = 0; i < 101; ++i) {
        const auto id = "conv_" + std::to_string(1000 + i);
        // The times differ by a nanosecond each and all lie well within the age limit, so only the
        // bound of 100 can remove a record, and conv_1000 is the oldest.
        write(recordPath(id), jsonOf(stored(id, now - 1000 + i, v1::CONVERSATION_IDLE)));
    }
    store->load();
    EXPECT_EQ(store->size(), 100u);
    EXPECT_FALSE(store->conversation("conv_1000"));
    EXPECT_FALSE(fs::exists(folder() + "/conv_1000"));
    // The list runs from the newest to the oldest.
    EXPECT_EQ(store->list().front().conversation_id(), "conv_1100");
}

TEST_F(ConversationStoreTest, AnUnusableDirectoryLoadsNothingAndDeletesNothing) {
    write(dir.path() + "/elsewhere/conv_1/conversation.json",
          jsonOf(stored("conv_1", engine::WallClock::realNowNs(), v1::CONVERSATION_IDLE)));
    // The folder is a link to a directory elsewhere. Following it would let the store load, trim
    // and delete files outside its own place, so load() must take nothing from it.
    fs::create_directory_symlink(dir.path() + "/elsewhere", folder());
    store->load();
    EXPECT_EQ(store->size(), 0u);
    EXPECT_TRUE(fs::exists(dir.path() + "/elsewhere/conv_1/conversation.json"));
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() + "/elsewhere").c_str(), &info), 0);
    // The store gives its own folder mode 0700. A directory created under a common umask such as
    // 022 has 0755, so 0700 on the target would mean the mode was set through the link.
    EXPECT_NE(info.st_mode & 0777, 0700u) << "chmod did not follow the link";
}

} // namespace
} // namespace corvane::server
