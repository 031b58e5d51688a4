// Assistant conversations. Targets (one core): a streamed-text commit into a 200-turn conversation of
// about 200 KiB with four watchers within 2x of one CopyFrom of that message (the same stored record);
// load() of 100 such records within 1.5x of JsonStringToMessage over the same bytes (the absolute time
// lies on the path to serving); reading 1 MiB WorkerMessage frames from the worker's output within 2x
// of ParseFromArray.

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/util/json_util.h>

#include "CorvaneServer/AI/AssistantWorker.hpp"
#include "CorvaneServer/AI/ConversationStore.hpp"
#include "CorvaneServer/AI/CredentialStore.hpp"
#include "CorvaneServer/AI/tests/support/MemoryWorker.hpp"
#include "CorvaneServer/ChildChannel.hpp"
#include "EngineCore/WallClock.hpp"
#include "wire/DelimitedReader.hpp"

namespace {

namespace cs = corvane::server;
namespace v1 = corvane::v1;
namespace fs = std::filesystem;

std::string scratch() {
    std::string pattern = "/tmp/corvane-bench-XXXXXX";
    return ::mkdtemp(pattern.data());
}

// 200 finished turns of about 1 KiB each.
void fill(v1::Conversation& conversation) {
    for (int i = 1; i <= 200; ++i) {
        v1::Turn& turn = *conversation.add_turns();
        turn.set_turn_id("t" + std::to_string(i));
        turn.set_role(i % 2 == 1 ? v1::ROLE_USER : v1::ROLE_ASSISTANT);
        turn.set_text(std::string(1000, 'a' + i % 26));
        turn.set_done(true);
        turn.set_at_ns(i);
    }
}

struct Store {
    std::string dir = scratch();
    std::shared_ptr<cs::testing::MemoryLauncher> launcher = std::make_shared<cs::testing::MemoryLauncher>();
    std::shared_ptr<cs::ConversationStore> store;
    Store() {
        auto credentials = std::make_shared<cs::CredentialStore>(
            dir + "/ai.json", std::make_shared<cs::testing::MemorySecrets>());
        credentials->set("openai", "sk-bench-abcdefgh12345678", "", "");
        store =
            cs::ConversationStore::create(credentials, launcher, dir + "/conversations", {}, {}, {}, nullptr);
    }
    ~Store() {
        store.reset();
        fs::remove_all(dir);
    }
};

// A stored conversation of 200 turns of 1000 bytes, about 200 KiB, its last reply still being written.
struct Streaming {
    Store rig;
    std::string id;
    std::shared_ptr<cs::testing::MemoryWorker> worker;
    v1::WorkerMessage message;
    Streaming() {
        v1::StartConversationRequest request;
        request.set_provider("openai");
        id = rig.store->start(request, cs::ClientContext::daemon()).conversation_id();
        message.mutable_turn()->set_at_ns(1);
        for (int i = 1; i < 200; i += 2) {
            rig.store->send(id, std::string(1000, 'a' + i % 26), cs::ClientContext::daemon());
            worker = rig.launcher->last();
            message.mutable_turn()->set_turn_id("t" + std::to_string(i + 1));
            const bool last = i + 1 == 200;
            message.mutable_turn()->set_text(last ? std::string() : std::string(1000, 'x'));
            message.mutable_turn()->set_done(!last);
            worker->hooks.message(message);
        }
    }
};

// One CopyFrom of the very record the commit below streams into.
void BM_CopyFromConversation(benchmark::State& state) {
    Streaming streaming;
    const v1::Conversation conversation = *streaming.rig.store->conversation(streaming.id);
    v1::Conversation copy;
    for (auto _ : state) {
        copy.CopyFrom(conversation);
        benchmark::DoNotOptimize(copy);
    }
    state.counters["turns"] = conversation.turns_size();
    state.counters["bytes"] = static_cast<double>(conversation.ByteSizeLong());
}
BENCHMARK(BM_CopyFromConversation)->Unit(benchmark::kMicrosecond);

// The same copy into a record last written as many copies ago as the history holds, which is where a
// commit's snapshot lands: the storage it reuses has left the core's caches long before.
void BM_CopyFromConversationIntoOldest(benchmark::State& state) {
    Streaming streaming;
    const v1::Conversation conversation = *streaming.rig.store->conversation(streaming.id);
    std::vector<v1::Conversation> copies(cs::ConversationStore::kHistory + 1, conversation);
    std::size_t next = 0;
    for (auto _ : state) {
        copies[next].CopyFrom(conversation);
        benchmark::DoNotOptimize(copies[next]);
        next = (next + 1) % copies.size();
    }
}
BENCHMARK(BM_CopyFromConversationIntoOldest)->Unit(benchmark::kMicrosecond);

void BM_StreamedCommit(benchmark::State& state) {
    Streaming streaming;
    std::vector<std::unique_ptr<cs::ConversationWatch>> watchers;
    for (int i = 0; i < 4; ++i)
        watchers.push_back(streaming.rig.store->watch(streaming.id, 0));
    // The reply streams a byte at a time up to 1000 bytes, then over again: the record stays the size
    // of the one copied above, however many commits are timed.
    std::string text;
    for (auto _ : state) {
        if (text.size() == 1000)
            text.clear();
        text += "y";
        streaming.message.mutable_turn()->set_text(text);
        streaming.worker->hooks.message(streaming.message);
        state.PauseTiming();
        for (auto& watch : watchers)
            while (watch->pop(std::chrono::milliseconds(0))) {
            }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StreamedCommit)->Unit(benchmark::kMicrosecond);

struct Records {
    std::string dir = scratch();
    std::vector<std::string> texts;
    Records() {
        for (int i = 0; i < 100; ++i) {
            v1::Conversation conversation;
            conversation.set_conversation_id("conv_" + std::to_string(1000 + i));
            conversation.set_state(v1::CONVERSATION_IDLE);
            conversation.set_started_at_ns(corvane::engine::WallClock::realNowNs() - i);
            conversation.set_seq(9);
            fill(conversation);
            std::string text;
            google::protobuf::util::MessageToJsonString(conversation, &text);
            text += "\n";
            const std::string folder = dir + "/conversations/" + conversation.conversation_id();
            fs::create_directories(folder);
            std::ofstream(folder + "/conversation.json") << text;
            texts.push_back(std::move(text));
        }
    }
    ~Records() { fs::remove_all(dir); }
};

void BM_ParseRecords(benchmark::State& state) {
    Records records;
    for (auto _ : state) {
        for (const auto& text : records.texts) {
            v1::Conversation conversation;
            google::protobuf::util::JsonParseOptions options;
            options.ignore_unknown_fields = true;
            benchmark::DoNotOptimize(
                google::protobuf::util::JsonStringToMessage(text, &conversation, options));
        }
    }
}
BENCHMARK(BM_ParseRecords)->Unit(benchmark::kMillisecond);

void BM_LoadRecords(benchmark::State& state) {
    Records records;
    auto credentials = std::make_shared<cs::CredentialStore>(records.dir + "/ai.json",
                                                             std::make_shared<cs::testing::MemorySecrets>());
    for (auto _ : state) {
        auto store =
            cs::ConversationStore::create(credentials, std::make_shared<cs::testing::MemoryLauncher>(),
                                          records.dir + "/conversations", {}, {}, {}, nullptr);
        store->load();
        benchmark::DoNotOptimize(store->size());
    }
}
BENCHMARK(BM_LoadRecords)->Unit(benchmark::kMillisecond);

v1::WorkerMessage bigMessage() {
    v1::WorkerMessage message;
    message.mutable_turn()->set_turn_id("t2");
    message.mutable_turn()->set_text(std::string(1 << 20, 'z'));
    return message;
}

void BM_ParseFrameBodies(benchmark::State& state) {
    const std::string body = bigMessage().SerializeAsString();
    for (auto _ : state) {
        v1::WorkerMessage message;
        benchmark::DoNotOptimize(message.ParseFromArray(body.data(), static_cast<int>(body.size())));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseFrameBodies)->Unit(benchmark::kMicrosecond);

// Times the reader's thread alone (CPU time, the default): the writer stands in for the worker, which
// is another process in use, so its writing is not the daemon's cost. The real time, which on one
// core includes the writer's turns, is printed beside it. Each frame parses into a fresh message, as
// the parse above does.
void readFrames(benchmark::State& state, cs::ChannelEnds ends) {
    const std::string body = bigMessage().SerializeAsString();
    std::uint8_t prefix[10];
    auto* end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(
        static_cast<std::uint32_t>(body.size()), prefix);
    const std::string frame = std::string(reinterpret_cast<char*>(prefix), end - prefix) + body;
    const auto frames = static_cast<std::size_t>(state.max_iterations); // this run's count
    std::thread writer([&] {
        for (std::size_t i = 0; i < frames; ++i) {
            std::size_t done = 0;
            while (done < frame.size()) {
                const ssize_t n = ::write(ends.write, frame.data() + done, frame.size() - done);
                if (n <= 0)
                    return;
                done += static_cast<std::size_t>(n);
            }
        }
        ::close(ends.write);
    });
    corvane::wire::DelimitedReader reader(ends.read, cs::AssistantWorker::kMaxFrameBytes);
    for (auto _ : state) {
        v1::WorkerMessage message;
        benchmark::DoNotOptimize(reader.read(message));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    // Drain what the writer still sends.
    char sink[65536];
    while (::read(ends.read, sink, sizeof sink) > 0) {
    }
    writer.join();
    ::close(ends.read);
}

// 0: the default pipe; otherwise widened to that many bytes.
void BM_ReadFramesFromPipe(benchmark::State& state) {
    const cs::ChannelEnds ends = cs::makeChildChannel(cs::ChildOutput::pipe);
    if (state.range(0) != 0 && ::fcntl(ends.read, F_SETPIPE_SZ, static_cast<int>(state.range(0))) < 0) {
        state.SkipWithError("cannot widen the pipe");
        ::close(ends.read);
        ::close(ends.write);
        return;
    }
    readFrames(state, ends);
}
// Without a fixed count of frames, so that the reader's first frame (its body storage growing, fresh
// pages) is spread over as many frames as the parse above is timed with.
BENCHMARK(BM_ReadFramesFromPipe)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1 << 20);

// What the daemon reads a worker's frames from.
void BM_ReadFramesFromWorkerOutput(benchmark::State& state) {
    readFrames(state, cs::makeChildChannel(cs::AssistantWorker::kOutput));
}
BENCHMARK(BM_ReadFramesFromWorkerOutput)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
