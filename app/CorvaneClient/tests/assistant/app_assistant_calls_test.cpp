// The daemon connection as the assistant's calls, against an Assistant service in this process: each
// unary operation reaches the daemon with its request unchanged and without a deadline, since a
// worker starting or a model step on a loaded machine takes longer than any bound while the daemon
// goes on with the turn; closing the connection still ends a call that waits.

#include "CorvaneClient/Assistant/DefaultAssistantCalls.hpp"
#include "CorvaneClient/Link/CallPool.hpp"
#include "CorvaneClient/Link/CorvaneError.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "FakeServer.hpp"
#include "ManualMainQueue.hpp"

#include <corvane/v1/ai.grpc.pb.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;
using testing::ManualMainQueue;

// One answer per call: the conversation named in the request (conv_new when it names none), at the
// call's number as its seq. Holds a call open while `hold` is set, until the call is cancelled.
class FakeAssistant : public tools::testing::FakeServer, public v1::Assistant::Service {
public:
    // One call as the server saw it; bounded is true when the client had set a deadline.
    struct Call {
        std::string method;
        bool bounded = false;
        std::string request; // the request's text form
    };

    FakeAssistant() { startServing({this}); }
    // Stops the server here rather than in the base: handlers on gRPC threads use calls_ and
    // hold_, which are already destroyed when the base destructor runs.
    ~FakeAssistant() { stopServing(); }

    // Returns a copy made under the lock, since gRPC threads may append while the test reads.
    std::vector<Call> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    void hold(bool on) {
        std::lock_guard lock(mu_);
        hold_ = on;
    }

    grpc::Status StartConversation(grpc::ServerContext* ctx, const v1::StartConversationRequest* req,
                                   v1::Conversation* out) override {
        // A start request names no conversation, so the empty id makes answer() fall back to
        // conv_new.
        return answer("StartConversation", ctx, *req, "", out);
    }
    grpc::Status SendMessage(grpc::ServerContext* ctx, const v1::SendMessageRequest* req,
                             v1::Conversation* out) override {
        return answer("SendMessage", ctx, *req, req->conversation_id(), out);
    }
    grpc::Status ResolveAction(grpc::ServerContext* ctx, const v1::ResolveActionRequest* req,
                               v1::Conversation* out) override {
        return answer("ResolveAction", ctx, *req, req->conversation_id(), out);
    }
    grpc::Status AnswerViewTool(grpc::ServerContext* ctx, const v1::AnswerViewToolRequest* req,
                                v1::Conversation* out) override {
        return answer("AnswerViewTool", ctx, *req, req->conversation_id(), out);
    }
    grpc::Status StopTurn(grpc::ServerContext* ctx, const v1::ConversationRef* req,
                          v1::Conversation* out) override {
        return answer("StopTurn", ctx, *req, req->conversation_id(), out);
    }
    grpc::Status EndConversation(grpc::ServerContext* ctx, const v1::ConversationRef* req,
                                 v1::Conversation* out) override {
        return answer("EndConversation", ctx, *req, req->conversation_id(), out);
    }

private:
    // The shared body of the six operations: it records the call, waits while held, then fills in
    // the answer. Recording comes before the wait so that a test can find a held call in calls().
    grpc::Status answer(const char* method, grpc::ServerContext* ctx,
                        const google::protobuf::Message& request, const std::string& id,
                        v1::Conversation* out) {
        std::unique_lock lock(mu_);
        // gRPC reports the greatest time_point for a call without a deadline, so any other value
        // means that the client set a bound.
        calls_.push_back({method, ctx->deadline() != std::chrono::system_clock::time_point::max(),
                          request.ShortDebugString()});
        // Read under the lock that covered the append, so the number belongs to this call: the
        // first gets 1, the second 2. Calls that arrive during a hold do not change it.
        const auto seq = static_cast<uint64_t>(calls_.size());
        // The wait has to let go of mu_, because calls() and hold() take it meanwhile.
        if (!waitFor(lock, ctx, [this] { return !hold_; })) {
            return grpc::Status::CANCELLED;
        }
        out->set_conversation_id(id.empty() ? "conv_new" : id);
        out->set_seq(seq);
        return grpc::Status::OK;
    }

    std::vector<Call> calls_;
    bool hold_ = false;
};

// The member order matters: fake comes first, so its socket path is there when daemon opens and it
// is destroyed last; calls follows the three objects it is built from.
struct AssistantCallsTest : ::testing::Test {
    FakeAssistant fake;
    // Real time, because the answers come from other threads over a socket and not from a clock
    // the test moves.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(ManualMainQueue::Time::real);
    std::shared_ptr<CallPool> pool = std::make_shared<CallPool>(2);
    std::shared_ptr<DaemonConnection> daemon =
        DaemonConnection::open(fake.socketPath(), ClientIdentity::fresh("app", "assistant-calls-test"));
    DefaultAssistantCalls calls{daemon, queue, pool};

    // The body runs before the members are destroyed, so the pool is stopped while the connection
    // and the fake server still exist.
    ~AssistantCallsTest() override { pool->stop(5s); }

    struct Outcome {
        std::optional<v1::Conversation> answer;
        std::optional<CorvaneError> failed;
    };
    // Turns a finished call into an Outcome with one field set: the answer, or the exception as a
    // CorvaneError. The call is taken by value so that the coroutine frame owns it; into is a
    // reference and must outlive the task.
    static Task<> collect(Task<v1::Conversation> call, Outcome& into) {
        try {
            into.answer = co_await call;
        } catch (...) {
            into.failed = CorvaneError::fromCurrentException();
        }
    }
    Outcome run(Task<v1::Conversation> call) {
        Outcome out;
        const Task<> collecting = collect(std::move(call), out);
        // Runs the queue on this thread until the task is done. A call that takes over 20 s is a
        // failure here, and its empty Outcome then stops the caller at its own check.
        EXPECT_TRUE(queue->runUntil([&] { return collecting.done(); }, 20s));
        return out;
    }
};

TEST_F(AssistantCallsTest, EveryUnaryOperationGoesOutUnchangedWithoutADeadline) {
    v1::StartConversationRequest start;
    start.add_view_tools()->set_name("tune");
    v1::SendMessageRequest send;
    send.set_conversation_id("conv_1");
    send.set_text("what is on 145.5?");
    v1::ResolveActionRequest resolve;
    resolve.set_conversation_id("conv_1");
    resolve.set_call_id("call_1");
    resolve.set_approve(true);
    resolve.set_scope(v1::APPROVAL_SCOPE_ONCE);
    v1::AnswerViewToolRequest viewAnswer;
    viewAnswer.set_conversation_id("conv_1");
    viewAnswer.set_call_id("call_2");
    viewAnswer.set_result_text("tuned");
    v1::ConversationRef ref;
    ref.set_conversation_id("conv_1");
    struct Case {
        const char* method;
        // A function and not a ready task, so each call starts when the loop reaches its row and
        // the calls arrive one at a time in table order.
        std::function<Task<v1::Conversation>()> call;
        std::string request;
        std::string conversation;
    } cases[] = {
        {"StartConversation", [&] { return calls.startConversation(start); }, start.ShortDebugString(),
         "conv_new"},
        {"SendMessage", [&] { return calls.sendMessage(send); }, send.ShortDebugString(), "conv_1"},
        {"ResolveAction", [&] { return calls.resolveAction(resolve); }, resolve.ShortDebugString(), "conv_1"},
        {"AnswerViewTool", [&] { return calls.answerViewTool(viewAnswer); }, viewAnswer.ShortDebugString(),
         "conv_1"},
        {"StopTurn", [&] { return calls.stopTurn(ref); }, ref.ShortDebugString(), "conv_1"},
        {"EndConversation", [&] { return calls.endConversation(ref); }, ref.ShortDebugString(), "conv_1"},
    };
    uint64_t seq = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const Outcome out = run(c.call());
        ASSERT_TRUE(out.answer) << (out.failed ? out.failed->description() : "no answer");
        EXPECT_EQ(out.answer->conversation_id(), c.conversation);
        // Raises the count as well as comparing it: the first row expects 1, the sixth 6, and the
        // size check below needs the raised value.
        EXPECT_EQ(out.answer->seq(), ++seq) << "the daemon's answer unchanged";
        const auto seen = fake.calls();
        ASSERT_EQ(seen.size(), seq);
        EXPECT_EQ(seen.back().method, c.method);
        EXPECT_FALSE(seen.back().bounded) << "a call with a deadline gives up while the daemon goes on";
        // Both text forms are made by the same method in this process, so they can be compared as
        // strings.
        EXPECT_EQ(seen.back().request, c.request);
    }
}

// With no bound, closing the connection (the session's stop) is what ends a call the daemon holds.
TEST_F(AssistantCallsTest, ClosingTheConnectionEndsACallTheDaemonHolds) {
    fake.hold(true);
    v1::SendMessageRequest send;
    send.set_conversation_id("conv_1");
    send.set_text("hello");
    Outcome out;
    // The call goes out though nobody awaits the task or runs the queue yet, which the loop below
    // relies on. The task writes into out, so out is declared first and outlives it.
    const Task<> collecting = collect(calls.sendMessage(send), out);
    // The call waits on a pool thread: nothing comes to the queue until it ends.
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (fake.calls().empty() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(fake.calls().size(), 1u);
    // Runs whatever is queued by now; the task must still be open afterwards, or the close below
    // would not be what ended it.
    queue->runQueued();
    EXPECT_FALSE(collecting.done());
    daemon->close();
    // The failure comes back through the queue, so the queue must run for the task to finish. The
    // hold is still on, so the daemon cannot have answered.
    ASSERT_TRUE(queue->runUntil([&] { return collecting.done(); }, 20s));
    EXPECT_FALSE(out.answer);
    ASSERT_TRUE(out.failed);
    EXPECT_EQ(out.failed->code(), CorvaneError::canceled);
}

} // namespace
} // namespace corvane::app
