/*
 * Runs AssistantWorker against real /bin/sh children whose scripts play the worker, and checks
 * what its hooks report. Reports collects the callbacks under one mutex, and the tests wait on its
 * condition variable before they judge the results. Framing is tested both ways: frames written to
 * a file are sent back through cat as the worker's output, and what a child took from its input is
 * read back from a file. Several tests assert time bounds and so depend on the worker's grace
 * periods. The last test goes through WorkerProcess to cover finding the program.
 */
#include "CorvaneServer/AI/AssistantWorker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <gtest/gtest.h>

#include "EngineCore/Devices/tests/IQTestSupport.hpp"
#include "EngineCore/EngineError.hpp"
#include "wire/DelimitedReader.hpp"

namespace corvane::server {
namespace {

namespace v1 = corvane::v1;
using engine::EngineError;
using engine::testing::TempDir;
using Clock = std::chrono::steady_clock;

// What the hooks saw, in order.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> order; // "message <turn id>", "exit <status>"
    std::vector<EngineError> failures;

    // The hooks capture `this`, so each test declares its Reports before the worker, which makes
    // the worker go first at the end of the scope.
    WorkerHooks hooks() {
        WorkerHooks made;
        made.message = [this](v1::WorkerMessage message) { add("message " + message.turn().turn_id()); };
        made.exited = [this](std::int32_t status) { add("exit " + std::to_string(status)); };
        // Takes more than failed writes: output that cannot be read arrives here too, as
        // OutputOutOfStepFailsInWords expects.
        made.writeFailed = [this](EngineError error) {
            std::lock_guard lock(mutex);
            failures.push_back(std::move(error));
            changed.notify_all();
        };
        return made;
    }
    void add(std::string what) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(what));
        changed.notify_all();
    }
    // Looks at the last entry only, so it relies on the exit being reported after every message.
    // False when the time runs out.
    bool exited(std::chrono::seconds timeout) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout,
                                [&] { return !order.empty() && order.back().rfind("exit ", 0) == 0; });
    }
};

v1::SetCredentialRequest credential() {
    v1::SetCredentialRequest key;
    key.set_provider("openai");
    key.set_secret("sk-test-abcdefgh12345678");
    return key;
}

v1::WorkerStart startFor(const std::string& id) {
    v1::WorkerStart start;
    start.set_conversation_id(id);
    start.set_provider("openai");
    return start;
}

// The body's length as a varint, then the body: 300 bytes get the two-byte prefix AC 02. `end`
// points past the last prefix byte written, so the unused rest of the array is left out.
std::string frame(const google::protobuf::MessageLite& message) {
    std::string body = message.SerializeAsString();
    std::uint8_t prefix[10];
    auto* end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(
        static_cast<std::uint32_t>(body.size()), prefix);
    return std::string(reinterpret_cast<char*>(prefix), end - prefix) + body;
}

// PATH is there so that the scripts find cat and sleep.
std::shared_ptr<AssistantWorker> shell(const std::string& script, Reports& reports) {
    return AssistantWorker::launch("/bin/sh", {"-c", script}, {{"PATH", "/usr/bin:/bin"}}, credential(),
                                   startFor("conv_01JTEST"), reports.hooks());
}

TEST(AssistantWorker, KeyFirstStartSecondWhateverFollowsAtOnce) {
    TempDir dir;
    Reports reports;
    const std::string out = dir.path() + "/stdin";
    auto worker = shell("cat > '" + out + "'", reports);
    v1::WorkerEvent user;
    user.mutable_user()->set_turn_id("t1");
    worker->send(user);
    // Gives the queued messages time to reach cat before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    worker->stop();
    // Only after the exit is the file complete; read earlier, it could lack the last frames.
    ASSERT_TRUE(reports.exited(std::chrono::seconds(5)));

    const int fd = ::open(out.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    wire::DelimitedReader reader(fd);
    v1::SetCredentialRequest key;
    // Frames carry no type, so their order alone tells a reader what to parse: the key as a
    // SetCredentialRequest, everything after it as a WorkerEvent.
    ASSERT_TRUE(reader.read(key));
    EXPECT_EQ(key.secret(), "sk-test-abcdefgh12345678");
    v1::WorkerEvent first;
    ASSERT_TRUE(reader.read(first));
    EXPECT_EQ(first.start().conversation_id(), "conv_01JTEST");
    v1::WorkerEvent second;
    ASSERT_TRUE(reader.read(second));
    EXPECT_EQ(second.user().turn_id(), "t1");
    EXPECT_FALSE(reader.read(second));
    ::close(fd);
    EXPECT_TRUE(reports.failures.empty());
}

TEST(AssistantWorker, AWorkerThatNeverReadsIsReportedOnce) {
    Reports reports;
    // exec puts sleep in the shell's place, so the signals of a stop reach sleep itself and no
    // child of the shell is left behind.
    auto worker = shell("exec sleep 30", reports);
    v1::WorkerEvent big;
    // 1 MiB is far more than a pipe normally holds, so the write stalls when nobody reads.
    big.mutable_user()->set_text(std::string(1 << 20, 'x'));
    const auto start = Clock::now();
    worker->send(big);
    worker->send(big);
    {
        std::unique_lock lock(reports.mutex);
        ASSERT_TRUE(reports.changed.wait_for(lock, std::chrono::seconds(10),
                                             [&] { return !reports.failures.empty(); }));
    }
    // The report is due after 2 s without progress; 100 ms of slack allows for timer differences.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A send after the failure must not bring a second report. The pauses around it give one time
    // to show up before the count below.
    worker->send(big);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    worker->stop();
    std::lock_guard lock(reports.mutex);
    ASSERT_EQ(reports.failures.size(), 1u);
    EXPECT_EQ(reports.failures[0].code(), "INTERNAL");
    EXPECT_EQ(reports.failures[0].message(),
              "the assistant is not reading its input (it took nothing for 2 s)");
}

TEST(AssistantWorker, StopWithMessagesQueuedTellsNothing) {
    Reports reports;
    auto worker = shell("exec sleep 30", reports);
    v1::WorkerEvent big;
    big.mutable_user()->set_text(std::string(1 << 20, 'x'));
    for (int i = 0; i < 3; ++i)
        worker->send(big);
    // The stop itself leaves these writes unfinished, and that must not be reported as a failure.
    worker->stop();
    ASSERT_TRUE(reports.exited(std::chrono::seconds(5)));
    std::lock_guard lock(reports.mutex);
    EXPECT_TRUE(reports.failures.empty());
}

TEST(AssistantWorker, MessagesThenTheExitAndBadFramesSkipped) {
    TempDir dir;
    const std::string frames = dir.path() + "/frames";
    {
        v1::WorkerMessage first;
        first.mutable_turn()->set_turn_id("t2");
        v1::WorkerMessage second;
        second.mutable_turn()->set_turn_id("t4");
        // The middle frame has a correct length, 3, but its three bytes are no valid message. The
        // reader therefore stays in step and still reaches t4. The unnamed stream closes at the
        // end of the statement, so the file is complete before the shell starts.
        std::ofstream(frames, std::ios::binary)
            << frame(first) << std::string("\x03\xff\xff\xff", 4) << frame(second);
    }
    Reports reports;
    auto worker = shell("cat '" + frames + "'; exit 3", reports);
    ASSERT_TRUE(reports.exited(std::chrono::seconds(5)));
    std::lock_guard lock(reports.mutex);
    EXPECT_EQ(reports.order, (std::vector<std::string>{"message t2", "message t4", "exit 3"}));
}

TEST(AssistantWorker, OutputOutOfStepFailsInWords) {
    struct Case {
        std::string name;
        std::string bad;
        std::string message;
    };
    // In the first case four bytes add only zero bits and the fifth adds 8 << 28, which is
    // 2147483648. In the second, each of the ten bytes says that another follows, and a 64-bit
    // varint has at most ten.
    const std::vector<Case> cases = {
        // 2^31 as a varint: above the cap, so reading ends before the next frame.
        {"past the limit", std::string("\x80\x80\x80\x80\x08", 5),
         "the assistant's output cannot be read (message of 2147483648 bytes exceeds the 67108864-byte "
         "limit)"},
        {"length past 64 bits", std::string(10, '\xff'),
         "the assistant's output cannot be read (malformed message length)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string frames = dir.path() + "/frames";
        {
            v1::WorkerMessage before;
            before.mutable_turn()->set_turn_id("t2");
            v1::WorkerMessage later;
            later.mutable_turn()->set_turn_id("t4");
            std::ofstream(frames, std::ios::binary) << frame(before) << c.bad << frame(later);
        }
        Reports reports;
        // The worker goes on running: only the report ends its turn.
        auto worker = shell("cat '" + frames + "'; exec sleep 30", reports);
        {
            std::unique_lock lock(reports.mutex);
            ASSERT_TRUE(reports.changed.wait_for(lock, std::chrono::seconds(10),
                                                 [&] { return !reports.failures.empty(); }));
            // t4 is missing because a bad length leaves no way to tell where the next frame
            // begins.
            EXPECT_EQ(reports.order, std::vector<std::string>{"message t2"});
            ASSERT_EQ(reports.failures.size(), 1u);
            EXPECT_EQ(reports.failures[0].code(), "INTERNAL");
            EXPECT_EQ(reports.failures[0].message(), c.message);
        }
        worker->stop();
        ASSERT_TRUE(reports.exited(std::chrono::seconds(5)));
        std::lock_guard lock(reports.mutex);
        // The stop adds the exit and nothing else: no late t4 and no second failure.
        EXPECT_EQ(reports.order.size(), 2u);
        EXPECT_EQ(reports.failures.size(), 1u);
    }
}

TEST(AssistantWorker, OutputCutShortIsLeftToTheExit) {
    TempDir dir;
    const std::string frames = dir.path() + "/frames";
    {
        v1::WorkerMessage cut;
        cut.mutable_turn()->set_turn_id("t2");
        const std::string whole = frame(cut);
        // Drops the last byte, so the prefix promises one byte more than the output holds.
        std::ofstream(frames, std::ios::binary) << whole.substr(0, whole.size() - 1);
    }
    // A shell without job control gives a background command /dev/null as its input. The script
    // therefore copies its own input to descriptor 3 first and lets the stray cat read from that.
    Reports reports;
    // The stray reader takes the input, so no write fails; its output goes elsewhere, so the output ends.
    auto worker = shell("exec 3<&0; cat <&3 > /dev/null & cat '" + frames + "'; exit 5", reports);
    ASSERT_TRUE(reports.exited(std::chrono::seconds(5)));
    std::lock_guard lock(reports.mutex);
    // Neither the partial message nor a failure is reported; the exit alone ends the turn.
    EXPECT_EQ(reports.order, std::vector<std::string>{"exit 5"});
    for (const auto& failure : reports.failures)
        ADD_FAILURE() << failure.message();
}

TEST(AssistantWorker, StopTerminatesAWorkerThatIgnoresItsInputAndSigterm) {
    // An ignored signal stays ignored across exec, so the trap also makes sleep deaf to SIGTERM.
    Reports reports;
    // The worker outlives the bound below by far: only the kill after the 2 s and 1 s graces ends it.
    auto worker = shell("trap '' TERM; exec sleep 120", reports);
    const auto start = Clock::now();
    worker->stop();
    const auto took = Clock::now() - start;
    // The two graces add up to 3 s, less 100 ms of slack. The upper bound stays well below sleep's
    // 120 s, so sleep ending by itself cannot pass.
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::seconds(60));
    ASSERT_TRUE(reports.exited(std::chrono::seconds(5)));
    std::lock_guard lock(reports.mutex);
    // 137 is 128 + 9, the shell's way of writing a death by SIGKILL.
    EXPECT_EQ(reports.order.back(), "exit 137");
}

TEST(AssistantWorker, FindingCorv) {
    TempDir dir;
    const std::string plain = dir.path() + "/corv";
    // Created without the execute bit, so the last case names a file that exists and is still
    // refused.
    std::ofstream(plain) << "#!/bin/sh\n";
    struct Case {
        std::optional<std::string> corvPath;
        std::string message;
    };
    // The first two cases expect the same words, because a path that is set but empty counts as
    // none. The other two must name the path they were given.
    const std::vector<Case> cases = {
        {std::string(),
         "no corv executable was found beside corvaned, on PATH or by --corv, so the assistant "
         "cannot start"},
        {std::nullopt, "no corv executable was found beside corvaned, on PATH or by --corv, so the assistant "
                       "cannot start"},
        {dir.path() + "/missing", "the corv named by --corv or CORVANE_CORV (" + dir.path() +
                                      "/missing) is not an executable file, so the assistant cannot start"},
        {plain, "the corv named by --corv or CORVANE_CORV (" + plain +
                    ") is not an executable file, so the assistant cannot start"},
    };
    for (const auto& c : cases) {
        WorkerProcess process;
        process.corvPath = c.corvPath;
        // This directory is never created, so the search finds nothing.
        process.locator.directories = {dir.path() + "/empty"};
        try {
            // Empty hooks will do, since the call has to throw before any worker exists to use
            // them.
            process.startAssistant(credential(), startFor("conv_x"), {});
            ADD_FAILURE() << c.message;
        } catch (const EngineError& error) {
            EXPECT_EQ(error.code(), "PROVIDER_UNAVAILABLE");
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.target(), "openai");
        }
    }
    // Found on the search path when none is named.
    ::chmod(plain.c_str(), 0755);
    // The same file, now executable, is found through the locator. The script exits at once, so
    // what is tested is that the start does not throw.
    WorkerProcess found;
    found.corvPath = std::string();
    found.locator.directories = {dir.path()};
    Reports reports;
    auto worker = found.startAssistant(credential(), startFor("conv_x"), reports.hooks());
    worker->stop();
}

} // namespace
} // namespace corvane::server
