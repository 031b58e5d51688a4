// Clients and a worker on many threads at once: every change lands in seq order for every watcher,
// exactly one of two resolves of a call wins, and a delete during a stop's wait is seen by the stop.

#include "CorvaneServer/AI/ConversationStore.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/AI/CredentialStore.hpp"
#include "CorvaneServer/AI/tests/support/MemoryWorker.hpp"
#include "EngineCore/Devices/tests/IQTestSupport.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {
namespace {

namespace v1 = corvane::v1;
using engine::EngineError;

struct Rig {
    engine::testing::TempDir dir;
    std::shared_ptr<testing::MemorySecrets> secrets = std::make_shared<testing::MemorySecrets>();
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<testing::MemoryLauncher> launcher = std::make_shared<testing::MemoryLauncher>();
    std::shared_ptr<TimerService> timers = std::make_shared<TimerService>(2);
    std::shared_ptr<ConversationStore> store;
    const ClientContext client{"cli_01J00000000000000000000000", "cli", "test"};

    Rig() {
        credentials = std::make_shared<CredentialStore>(dir.path() + "/ai.json", secrets);
        credentials->set("openai", "sk-test-abcdefgh12345678", "", "");
        store = ConversationStore::create(credentials, launcher, dir.path() + "/conversations", {}, {},
                                          ConversationStore::Timing{}, timers);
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
};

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

TEST(ConversationStoreConcurrency, ClientsAndTheWorkerInterleave) {
    Rig rig;
    const auto id = rig.start();
    std::atomic<bool> running{true};
    std::vector<std::thread> watchers;
    std::atomic<int> outOfOrder{0};
    for (int w = 0; w < 3; ++w) {
        watchers.emplace_back([&] {
            auto watch = rig.store->watch(id, 0);
            std::uint64_t last = 0;
            while (running || !watch->ended()) {
                auto snapshot = watch->pop(std::chrono::milliseconds(20));
                if (!snapshot) {
                    if (watch->ended())
                        break;
                    continue;
                }
                if ((*snapshot)->seq() <= last)
                    ++outOfOrder;
                last = (*snapshot)->seq();
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        const auto sent = rig.store->send(id, "go", rig.client);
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
                    rig.store->setMode(id, v1::APPROVAL_MODE_ASK, rig.client);
                    rig.store->list();
                } catch (const EngineError&) {
                }
            }
        });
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
                    EXPECT_EQ(error.code(), "FAILED_PRECONDITION");
                }
            });
        }
        for (auto& resolver : resolvers)
            resolver.join();
        EXPECT_EQ(wins.load(), 1);
        worker->hooks.message(piece(reply, 21, true));
    }
    running = false;
    rig.store->end(id, rig.client);
    for (auto& watcher : watchers)
        watcher.join();
    EXPECT_EQ(outOfOrder.load(), 0);
}

TEST(ConversationStoreConcurrency, ADeleteDuringAStopsWait) {
    Rig rig;
    const auto id = rig.start();
    rig.store->send(id, "go", rig.client);
    std::thread deleter([&] {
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
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(1500))
        << "the stop's wait ends when the conversation goes";
    deleter.join();
    EXPECT_FALSE(rig.store->conversation(id));
}

} // namespace
} // namespace corvane::server
