/*
 * Runs PluginProcess against real child processes: shell one-liners, inline Python writers and a
 * Python peer that dumps what it reads as lines of text. A test starts a child with a stream
 * descriptor, feeds it through writeFrame or writeWaiting, and judges it by its dump, records,
 * exit code or log lines. The fixture holds a temporary directory that is handed to the process
 * and also keeps the dump. Reads of the dump, the record queue and the pipe state poll against a
 * deadline, so a child that misbehaves fails an assertion there instead of hanging the run.
 */
#include "CorvaneServer/Decoders/PluginProcess.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>

#include <poll.h>

#include "EngineCore/Logging.hpp"
#include "TempDir.hpp"
#include "TestEnvironment.hpp"
#include "corvane/v1/ai.pb.h"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The Python peer needs the generated stubs; the plug-in inherits the daemon's environment.
class PluginProcessTest : public ::testing::Test {
protected:
    // Changes this process's own environment once, before the first test, because the children
    // inherit it from here.
    static void SetUpTestSuite() {
        for (const auto& entry : testing::pythonStubsEnvironment()) {
            // Splits at the first '=' so that a value may hold more of them: "A=b=c" sets A to
            // "b=c".
            const auto equals = entry.find('=');
            ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
    }

    testing::TempDir dir_{"corv-plugin"};

    // Only builds the object; no child runs until the test calls start, which lets a test check
    // the outcome or the exception of the launch itself.
    std::unique_ptr<PluginProcess> plugin(std::vector<std::string> args, std::string executable = "/bin/sh",
                                          PluginStopGrace grace = {}) {
        return std::make_unique<PluginProcess>("fake", std::move(executable), std::move(args), dir_.path(),
                                               grace);
    }
    std::unique_ptr<PluginProcess> fake(std::vector<std::string> extra = {}) {
        // A test may run two fakes in turn. Without this, dump(2) for the second would be
        // satisfied at once by the lines the first one left.
        std::remove(dumpPath().c_str());
        std::vector<std::string> args = {CORVANE_PLUGFEED, "--as-plugin", "--dump", dumpPath()};
        args.insert(args.end(), extra.begin(), extra.end());
        return plugin(args, "/usr/bin/python3");
    }
    std::string dumpPath() const { return dir_.path() + "/dump.jsonl"; }

    // The fake's dump once it holds at least `lines` lines.
    std::vector<std::string> dump(std::size_t lines) const {
        std::vector<std::string> out;
        // The file is read again from its start on each pass, and one that does not exist yet
        // counts as no lines. At the deadline the lines found so far are returned, so callers
        // check the count themselves.
        for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
            std::ifstream in(dumpPath());
            out.clear();
            for (std::string line; std::getline(in, line);) {
                out.push_back(line);
            }
            if (out.size() >= lines) {
                break;
            }
        }
        return out;
    }

    static v1::StreamDescriptor audioDescriptor() {
        v1::StreamDescriptor d;
        d.set_stream_id("s1");
        d.set_kind(v1::AUDIO);
        d.mutable_audio()->set_sample_rate(48000);
        d.mutable_audio()->set_format(v1::F32);
        d.set_span_hz(2048000);
        return d;
    }
    static v1::Frame frame(std::uint64_t seq, std::size_t payloadBytes) {
        v1::Frame f;
        f.set_seq(seq);
        f.mutable_time()->set_capture_id("cap_1");
        f.mutable_time()->set_sample_index(seq * 1000);
        f.set_payload(std::string(payloadBytes, '\x01'));
        return f;
    }
    static v1::SetCredentialRequest key(const std::string& secret) {
        v1::SetCredentialRequest k;
        k.set_provider("openai");
        k.set_secret(secret);
        return k;
    }
    // Collects records until the stream ends, or gives back what came within 10 s. The short pop
    // lets the loop look at ended() and the deadline again while the queue is quiet.
    static std::vector<v1::DecodeRecord> drain(PluginProcess& p) {
        std::vector<v1::DecodeRecord> out;
        for (auto until = Clock::now() + 10s; !p.records().ended() && Clock::now() < until;) {
            if (auto r = p.records().pop(50ms)) {
                out.push_back(std::move(*r));
            }
        }
        return out;
    }
};

// Calls the environment builder directly, with no child: sending a key forces the variable to "1"
// whether it was "true" or absent, and sending none removes an inherited one.
TEST_F(PluginProcessTest, EnvironmentSetsOrRemovesTheKeyVariable) {
    struct Case {
        bool sendingKey;
        const char* inherited;
        std::optional<std::string> expected;
    };
    for (const auto& c : {Case{true, "CORVANE_KEY_ON_STDIN=true", "1"}, Case{true, "OTHER=1", "1"},
                          Case{false, "CORVANE_KEY_ON_STDIN=1", std::nullopt}}) {
        std::string inherited = c.inherited;
        std::string home = "HOME=/h";
        // Laid out like environ: a null pointer ends the array, and the strings must outlive the
        // call since the array only points at them.
        char* env[] = {inherited.data(), home.data(), nullptr};
        const auto result = PluginProcess::environment(c.sendingKey, env);
        const auto it = result.find("CORVANE_KEY_ON_STDIN");
        EXPECT_EQ(it == result.end() ? std::nullopt : std::optional(it->second), c.expected) << c.inherited;
        EXPECT_EQ(result.at("HOME"), "/h");
    }
}

// The peer dumps one line about the key, one for the descriptor and one per frame, so two frames
// make four lines. The first run sends no key, the second sends one.
TEST_F(PluginProcessTest, KeyDescriptorAndFramesReachThePlugin) {
    ::setenv("CORVANE_KEY_ON_STDIN", "1", 1); // the daemon's own value must not leak through
    {
        auto p = fake();
        ASSERT_EQ(p->start(audioDescriptor(), std::nullopt), PluginProcess::Start::started);
        auto f = frame(1, 12);
        f.mutable_gap()->set_from_sample(10);
        f.mutable_gap()->set_to_sample(20);
        EXPECT_EQ(p->writeFrame(f), PluginWrite::written);
        EXPECT_EQ(p->writeFrame(frame(2, 0)), PluginWrite::written);
        p->closeInput();
        const auto lines = dump(4);
        ASSERT_EQ(lines.size(), 4u);
        // A null "env" shows that the variable set above was taken out of the child's environment.
        EXPECT_THAT(lines[0], ::testing::HasSubstr(R"("key": false, "env": null)"));
        // Protobuf's JSON form puts 64-bit integers in quotes and leaves 32-bit ones bare, hence
        // the quoted span beside the bare sample rate.
        EXPECT_THAT(lines[1], ::testing::HasSubstr(R"("spanHz": "2048000")"));
        EXPECT_THAT(lines[1], ::testing::HasSubstr(R"("sampleRate": 48000)"));
        EXPECT_THAT(lines[2], ::testing::HasSubstr(R"("seq": 1, "payload": 12)"));
        EXPECT_THAT(lines[2], ::testing::HasSubstr(R"("gap": [10, 20])"));
        EXPECT_THAT(lines[3], ::testing::HasSubstr(R"("seq": 2, "payload": 0)"));
        p->stop();
    }
    ::unsetenv("CORVANE_KEY_ON_STDIN");
    auto p = fake();
    ASSERT_EQ(p->start(audioDescriptor(), key("sk-secret")), PluginProcess::Start::started);
    p->closeInput();
    EXPECT_THAT(dump(2).front(), ::testing::HasSubstr(R"("key": true, "provider": "openai")"));
}

TEST_F(PluginProcessTest, AFullPipeSkipsWholeFramesAndKeepsTheStreamFramed) {
    // The fake sleeps first, so frames pile up in the pipe until one finds no room.
    auto p = plugin({"-c", std::string("sleep 1; exec /usr/bin/python3 ") + CORVANE_PLUGFEED +
                               " --as-plugin --dump " + dumpPath()});
    ASSERT_EQ(p->start(audioDescriptor(), std::nullopt), PluginProcess::Start::started);
    std::uint64_t seq = 0;
    std::vector<std::uint64_t> sent;
    bool sawSkip = false;
    // The bound keeps the loop finite: 1,000 frames of 1,000 payload bytes are about 1 MB, far
    // beyond Linux's default 64 KiB pipe.
    while (!sawSkip && seq < 1000) {
        const auto result = p->writeFrame(frame(++seq, 1000));
        if (result == PluginWrite::written) {
            sent.push_back(seq);
        }
        sawSkip = result == PluginWrite::skipped;
    }
    ASSERT_TRUE(sawSkip);
    // Once the fake reads, the next frame goes out whole behind the ones before the skip.
    ++seq;
    // Starts as skipped so that the loop makes its first try. Repeating the same seq cannot
    // duplicate a frame, because a skipped one sent no bytes.
    auto result = PluginWrite::skipped;
    for (auto until = Clock::now() + 10s; result == PluginWrite::skipped && Clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
        result = p->writeFrame(frame(seq, 1000));
    }
    ASSERT_EQ(result, PluginWrite::written);
    sent.push_back(seq);
    p->closeInput();
    // The key line and the descriptor line come before the frames, hence the 2.
    const auto lines = dump(2 + sent.size());
    ASSERT_EQ(lines.size(), 2 + sent.size());
    // Had part of a skipped frame gone out, the peer would take later bytes for lengths and this
    // last frame would not come out with its own seq and full payload.
    EXPECT_THAT(lines.back(),
                ::testing::HasSubstr("\"seq\": " + std::to_string(seq) + ", \"payload\": 1000"));
    p->stop();
}

TEST_F(PluginProcessTest, AHalfWrittenFrameStallsAtTheDeadline) {
    // The plug-in never reads and outlives the bound below by far: only the deadline ends the write.
    auto p = plugin({"-c", "sleep 120"});
    ASSERT_EQ(p->start(audioDescriptor(), std::nullopt), PluginProcess::Start::started);
    const auto began = Clock::now();
    // 200,000 bytes do not fit a default 64 KiB pipe, so the write gets part of the frame out and
    // then waits for room that never comes.
    EXPECT_EQ(p->writeFrame(frame(1, 200000), 2s), PluginWrite::stalled);
    // The lower bound shows that the write used its whole deadline, the upper one that it did not
    // wait for the child's 120 s sleep to end.
    EXPECT_GE(Clock::now() - began, 2s);
    EXPECT_LT(Clock::now() - began, 60s);
}

TEST_F(PluginProcessTest, ClosedInputSkipsLiveFramesAndRefusesWaitingOnes) {
    auto p = plugin({"-c", "cat >/dev/null"});
    ASSERT_EQ(p->start(audioDescriptor(), std::nullopt), PluginProcess::Start::started);
    p->closeInput();
    // A second close must change nothing.
    p->closeInput();
    EXPECT_EQ(p->writeFrame(frame(1, 4)), PluginWrite::skipped);
    try {
        p->writeWaiting(frame(2, 4), {});
        FAIL() << "a waiting write after the close went through";
    } catch (const engine::EngineError& e) {
        EXPECT_EQ(e.code(), "DECODER_FAILED");
        EXPECT_EQ(e.message(), "fake's input is closed");
        EXPECT_EQ(e.target(), "fake");
    }
}

TEST_F(PluginProcessTest, StopWaitsForAnExitingPluginAndKillsOneThatStoppedReading) {
    // A grace for a reading plug-in far past the bounds below: a stop that ran it out, or took the
    // wrong path, cannot pass for one that ended with the plug-in.
    const PluginStopGrace grace{500ms, 120s};
    {
        auto p = plugin({"-c", "cat >/dev/null"}, "/bin/sh", grace);
        ASSERT_EQ(p->start(audioDescriptor(), std::nullopt), PluginProcess::Start::started);
        const auto began = Clock::now();
        // cat exits with 0 once stop ends its input, so stop returns long before the 120 s grace
        // is over.
        p->stop();
        EXPECT_LT(Clock::now() - began, 60s);
        EXPECT_EQ(p->child()->exits().pop(1s), 0);
    }
    // The ignored TERM leaves SIGKILL as the signal that ends this child, and it never reads its
    // input.
    auto p = plugin({"-c", "trap '' TERM; sleep 300"}, "/bin/sh", grace);
    ASSERT_EQ(p->start(audioDescriptor(), std::nullopt), PluginProcess::Start::started);
    // 300,000 bytes overfill the pipe, so this thread stays inside writeWaiting until stop breaks
    // it off. The error that may bring is expected here, and letting it leave the thread would end
    // the test program.
    std::thread writer([&] {
        try {
            p->writeWaiting(frame(1, 300000), {});
        } catch (const engine::EngineError&) {
        }
    });
    // The plug-in has stopped reading once the writer has filled its pipe (no room to write) and
    // waits for room.
    const auto pipeFull = [&] {
        // A poll with no wait that returns 0 means there is no room. A closed input (a negative
        // descriptor) does not count as full, nor does a pipe whose reader has gone, for which
        // poll reports an event.
        return p->child()->input()->withDescriptor([](int fd) {
            pollfd room{fd, POLLOUT, 0};
            return fd >= 0 && ::poll(&room, 1, 0) == 0;
        });
    };
    for (const auto until = Clock::now() + 30s; !pipeFull() && Clock::now() < until;)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(pipeFull());
    // This pause comes before the clock is started, so it adds nothing to the time measured for
    // stop.
    std::this_thread::sleep_for(300ms);
    const auto began = Clock::now();
    p->stop();
    const auto took = Clock::now() - began;
    writer.join();
    // Allows 50 ms below the 500 ms grace. A stop that killed at once would fall under this bound,
    // and one that used the 120 s grace would pass the upper one.
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, 60s);
    // A death by signal is reported the shell's way, as 128 plus the signal: 128 + 9 = 137.
    EXPECT_EQ(p->child()->exits().pop(1s), 128 + SIGKILL);
}

TEST_F(PluginProcessTest, AnEarlyExitIsTheStartsOwnOutcomeNotAFailure) {
    // The child may be gone before, during or after start's writes of the key and descriptor. Ten
    // runs give those orders a chance to occur; either outcome of start passes as long as it does
    // not throw and the exit code arrives.
    for (int run = 0; run < 10; ++run) {
        auto p = plugin({"-c", "exit 127"});
        PluginProcess::Start outcome{};
        ASSERT_NO_THROW(outcome = p->start(audioDescriptor(), key("sk-x"))) << "run " << run;
        (void)outcome;
        EXPECT_EQ(p->child()->exits().pop(2s), 127);
    }
}

TEST_F(PluginProcessTest, ALaunchFailureNamesThePlugin) {
    auto p = plugin({}, dir_.path() + "/missing");
    try {
        p->start(audioDescriptor(), std::nullopt);
        FAIL() << "a missing program started";
    } catch (const engine::EngineError& e) {
        EXPECT_EQ(e.code(), "DECODER_FAILED");
        EXPECT_THAT(e.message(), ::testing::StartsWith("fake could not be started: "));
        EXPECT_EQ(e.target(), "fake");
    }
    // The record stream must be over after a failed launch too, or a loop that reads until ended()
    // would go on waiting.
    EXPECT_TRUE(p->records().ended());
}

// Bytes the plug-in writes, given to python3 as a hex string.
std::vector<std::string> writer(const std::string& hex, const std::string& after = "") {
    // The flush pushes the bytes out before `after` runs; Python buffers output to a pipe, so a
    // sleep there would otherwise hold them back.
    return {"-c", "import sys,time; sys.stdout.buffer.write(bytes.fromhex('" + hex +
                      "')); sys.stdout.flush(); " + after};
}

// The same from a plug-in that waits for its input first, as a decoder does: it never ends before
// the daemon has handed it the descriptor.
std::vector<std::string> writerOnceFed(const std::string& hex) {
    return {"-c", "import sys; sys.stdin.buffer.read(1); sys.stdout.buffer.write(bytes.fromhex('" + hex +
                      "')); sys.stdout.flush()"};
}

std::string hexOf(const google::protobuf::MessageLite& message) {
    std::ostringstream hex;
    for (const unsigned char c : delimitedBytes(message)) {
        // The width applies to one insertion only, so it is set again for each byte, and the cast
        // prints a number instead of a character: byte 10 becomes "0a". The length prefix is part
        // of the text.
        hex << std::hex << std::setw(2) << std::setfill('0') << int(c);
    }
    return hex.str();
}

TEST_F(PluginProcessTest, RecordsThatDoNotDecodeAreSkippedAndATornTailEndsTheStream) {
    v1::DecodeRecord good;
    good.set_protocol("aprs");
    // An empty record, a body with an invalid tag, the plug-in's own input echoed back (the
    // descriptor and a frame: protobuf alone would read both as records, their clashing fields set
    // aside as unknown), the good record, then a record cut short.
    auto p = plugin(writerOnceFed("00"
                                  "02ffff" +
                                  hexOf(audioDescriptor()) + hexOf(frame(1, 0)) + hexOf(good) + "0a1203"),
                    "/usr/bin/python3");
    ASSERT_EQ(p->start(audioDescriptor(), std::nullopt), PluginProcess::Start::started);
    const auto records = drain(*p);
    // What survives is the empty record and the good one. The good one sits behind the bad ones,
    // so the reader must have gone on at the next length each time. The tail announces 10 bytes
    // and brings two.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].protocol(), "");
    EXPECT_EQ(records[1].protocol(), "aprs");
}

TEST_F(PluginProcessTest, AnOversizedRecordStopsThePlugin) {
    engine::ScopedLogCapture log;
    // 17 MiB as a varint: 17 * 2^20 in 7-bit groups 0, 0, 64, 8.
    auto p = plugin(writer("8080c008", "time.sleep(30)"), "/usr/bin/python3");
    ASSERT_EQ(p->start(audioDescriptor(), std::nullopt), PluginProcess::Start::started);
    // Only the length was sent and no body follows, so the daemon has to act on the length alone.
    EXPECT_TRUE(drain(*p).empty());
    EXPECT_TRUE(log.waitFor(
        "fake wrote a record of 17825792 bytes, over the 16 MiB the daemon reads; stopping it", 2s));
    // The child would sleep for 30 s, so an exit within 3 s means that it was stopped. Its exit
    // code is left open.
    EXPECT_TRUE(p->child()->exits().pop(3s).has_value());
}

TEST_F(PluginProcessTest, ARunnerThatFallsBehindHoldsThePluginBack) {
    // 5,000 empty records; the queue takes 4,096, then the reader waits and nothing is lost.
    auto p = plugin(writer(std::string(10000, '0')), "/usr/bin/python3");
    ASSERT_EQ(p->start(audioDescriptor(), std::nullopt), PluginProcess::Start::started);
    for (auto until = Clock::now() + 5s;
         p->records().size() < RecordQueue::kCapacity && Clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
    }
    // Gives the reader time to push past the capacity if nothing held it back.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(p->records().size(), RecordQueue::kCapacity);
    // The 904 records beyond the first 4,096 come in as draining makes room.
    EXPECT_EQ(drain(*p).size(), 5000u);
}

TEST_F(PluginProcessTest, StandardErrorIsLoggedWithoutTheKey) {
    engine::ScopedLogCapture log;
    // The slash, plus sign and quote are written differently by JSON and percent encoding, so the
    // child can print the key raw, JSON-escaped, fully percent-encoded and half-encoded.
    const std::string secret = "sk-a/b+c\"d";
    auto p = plugin(
        {"-c",
         R"(cat >/dev/null; echo 'got sk-a/b+c"d, sk-a\/b+c\"d, sk%2Da%2Fb%2Bc%22d and sk-a/b+c%22d' >&2)"});
    ASSERT_EQ(p->start(audioDescriptor(), key(secret)), PluginProcess::Start::started);
    // The child prints only after its input ends, so the stop has to come before the wait for its
    // line.
    p->stop();
    ASSERT_TRUE(log.waitFor("got ", 2s));
    for (const auto& line : log.lines()) {
        if (line.logger == "corvane.decoder.fake") {
            EXPECT_EQ(line.message, "got [key], [key], [key] and [key]");
        }
        // Pieces of the raw and encoded forms are looked for in the lines of every logger, not
        // just the plug-in's own.
        for (const auto& form : {std::string("sk-a"), std::string("%2Fb"), std::string("sk%2D")}) {
            EXPECT_EQ(line.message.find(form), std::string::npos) << line.message;
        }
    }
}

} // namespace
} // namespace corvane::server
