// End to end: recordings made by numpy play back sample for sample through the file radio, and a cu8
// recording served by the fake rtl_tcp server reaches an RTLTCPDevice block for block. Uses the
// fake-rtltcp program (CORVANE_FAKE_RTLTCP, else the one built beside the tests), the in-process server
// when neither is there.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/Devices/RTLTCPDevice.hpp"
#include "FakeRTLTCPServer.hpp"
#include "IQTestSupport.hpp"
#include "PlaybackRecorder.hpp"

extern char** environ;

namespace corvane::engine {
namespace {

constexpr std::uint64_t rate = 2'400'000;
// Three seconds at the rate above: 7,200,000 samples, or 14,400,000 bytes as cu8.
constexpr std::size_t samples = 3 * rate;

// Takes the directory and the sample count as arguments. The seed is fixed, so each run draws the
// same sequence. The expected floats are computed in double precision and rounded to float32 once,
// and the reader must match that rounding exactly.
const char* generator = R"(
import json, sys
import numpy as np
d = sys.argv[1]
n = int(sys.argv[2])
rng = np.random.default_rng(7)
iq = ((rng.standard_normal(n) + 1j * rng.standard_normal(n)) * 0.3).astype(np.complex64)
iq.tofile(d + "/t.cf32")
b = rng.integers(0, 256, size=2 * n, dtype=np.uint8)
b.tofile(d + "/u.cu8")
((b - 127.5) / 127.5).astype(np.float32).tofile(d + "/u_expected.f32")
for stem, fmt in (("t", "cf32"), ("u", "cu8")):
    with open(d + "/" + stem + ".json", "w") as f:
        json.dump({"format": fmt, "sample_rate": 2400000, "center_hz": 100000000}, f)
)";

// Runs a program with an argument vector; its exit status, or -1.
int run(const std::vector<std::string>& args, pid_t* background = nullptr, int* stdoutRead = nullptr) {
    // These pointers borrow from `args`, which must stay unchanged until the spawn returns. The
    // cast is needed because posix_spawn takes non-const strings. It does no PATH search either,
    // so the first argument has to be a path.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int out[2] = {-1, -1};
    if (stdoutRead) {
        // Close-on-exec keeps both pipe ends out of the program. The copy made onto its standard
        // output does not inherit the flag and stays open.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return -1;
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    }
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or a reader would never see the end of the output after
    // the program exits. The read end now belongs to the caller.
    if (stdoutRead) {
        ::close(out[1]);
        *stdoutRead = out[0];
    }
    if (rc != 0)
        return -1;
    // Here 0 means only that the program started. The caller gets the pid and has to wait for it.
    if (background) {
        *background = pid;
        return 0;
    }
    int status = 0;
    // A program killed by a signal has no exit status and gives -1 too.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class IQPlaybackEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One directory serves the whole suite, as generating the recordings is the slow part. A
        // failed run is only noted here and reported by SetUp, where a fatal assertion keeps the
        // test body from running.
        dir_ = new testing::TempDir();
        generated_ = run({"/usr/bin/python3", "-c", generator, dir_->path(), std::to_string(samples)}) == 0;
    }
    static void TearDownTestSuite() { delete dir_; }
    void SetUp() override { ASSERT_TRUE(generated_) << "python3 with numpy is needed"; }

    static std::string path(const std::string& name) { return *dir_ / name; }

    // Plays a pair flat out and counts the samples that differ from `expected` (cf32 bytes).
    static void expectPlayback(const std::string& pair, const std::string& expected) {
        std::atomic<std::uint64_t> delivered{0};
        std::atomic<std::uint64_t> mismatched{0};
        testing::PlaybackRecorder ended;
        FilePlaybackDevice device(pair, false, false);
        // Registered before streaming starts, so a change that comes at once is still recorded.
        device.setOnStateChange(ended.stateCallback());
        device.startStreaming(CaptureID(), [&](const SampleBuffer& block, const SampleTime& time) {
            // The offset comes from the block's own time stamp, at 8 bytes a cf32 sample, so a
            // block with a wrong index is compared with the wrong place and counted.
            const std::size_t at = time.sampleIndex * 8;
            const auto bytes = static_cast<std::size_t>(block.byteCount());
            // The range test comes first and keeps memcmp inside `expected`.
            if (at + bytes > expected.size() || std::memcmp(block.base, expected.data() + at, bytes) != 0)
                ++mismatched;
            delivered += static_cast<std::uint64_t>(block.count);
        });
        ASSERT_TRUE(ended.waitForStates(1, std::chrono::seconds(120)));
        device.stopStreaming();
        // A dropped block leaves no mismatch behind; only the total reveals it.
        EXPECT_EQ(delivered.load(), samples) << pair;
        EXPECT_EQ(mismatched.load(), 0u) << pair;
    }

    static testing::TempDir* dir_;
    static bool generated_;
};

testing::TempDir* IQPlaybackEndToEnd::dir_ = nullptr;
bool IQPlaybackEndToEnd::generated_ = false;

TEST_F(IQPlaybackEndToEnd, FileRadioPlaysNumpysSamplesExactly) {
    // Played as cf32, the samples should pass through unchanged, so the file is its own expected
    // output. The second call names its pair by stem instead.
    expectPlayback(path("t.cf32"), testing::readFile(path("t.cf32")));
    // cu8 must equal numpy's ((b - 127.5) / 127.5).astype(float32), bit for bit.
    expectPlayback(path("u"), testing::readFile(path("u_expected.f32")));
}

TEST_F(IQPlaybackEndToEnd, RTLTCPBlocksMatchTheServedFile) {
    const std::string cu8 = testing::readFile(path("u.cu8"));
    constexpr std::size_t blockBytes = 2 * RTLTCPDevice::blockSize;
    // Rounds down: 14,400,000 / 32768 is 439 whole blocks, and the remaining 14,848 bytes never
    // fill one.
    const std::size_t wholeBlocks = cu8.size() / blockBytes;

    std::uint16_t port = 0;
    pid_t program = -1;
    std::unique_ptr<testing::FakeRTLTCPServer> inProcess;
    const char* executable = std::getenv("CORVANE_FAKE_RTLTCP");
#ifdef CORVANE_FAKE_RTLTCP_BUILT
    if (!executable || !*executable) executable = CORVANE_FAKE_RTLTCP_BUILT;
#endif
    if (executable && *executable) {
        int out = -1;
        ASSERT_EQ(run({executable, "--port", "0", "--tuner", "5", "--gains", "29", "--iq", path("u.cu8"),
                       "--rate", std::to_string(rate), "--log", path("cmds.txt")},
                      &program, &out),
                  0);
        // Zero-filled, and the loop stops one short of its size, so the text stays terminated for
        // atoi. The program prints the port it was given on its first line, which is read a byte
        // at a time up to the newline.
        char line[32] = {};
        ssize_t got = 0;
        while (got < static_cast<ssize_t>(sizeof line) - 1) {
            const ssize_t n = ::read(out, line + got, 1);
            if (n <= 0 || line[got] == '\n')
                break;
            got += n;
        }
        ::close(out);
        port = static_cast<std::uint16_t>(std::atoi(line));
    } else {
        testing::FakeRTLTCPServer::Options options;
        options.samples = cu8;
        options.loopSamples = false;
        // Two bytes a sample makes this real time, so the recording lasts about three seconds.
        options.bytesPerSecond = 2 * rate;
        inProcess = std::make_unique<testing::FakeRTLTCPServer>(options);
        port = inProcess->port();
    }
    // Also catches a first line that is no number, for which atoi gives 0.
    ASSERT_NE(port, 0);

    // The stream starts at the header, so blocks begin at multiples of 32768 bytes of the file;
    // the first is found there and every later one must follow it.
    std::atomic<std::size_t> firstBlock{SIZE_MAX};
    std::atomic<std::size_t> received{0};
    std::atomic<std::size_t> mismatched{0};
    RTLTCPDevice device("127.0.0.1", port);
    device.open();
    device.startStreaming(CaptureID(), [&](const SampleBuffer& block, const SampleTime& time) {
        const std::size_t n = time.sampleIndex / RTLTCPDevice::blockSize;
        if (n == 0) {
            for (std::size_t k = 0; k < wholeBlocks; ++k) {
                if (std::memcmp(block.base, cu8.data() + k * blockBytes, blockBytes) == 0) {
                    firstBlock = k;
                    break;
                }
            }
        }
        // While the first block is unknown this sum may wrap, but the condition below tests for
        // that before the offset is used.
        const std::size_t at = (firstBlock + n) * blockBytes;
        if (firstBlock == SIZE_MAX || at + blockBytes > cu8.size() ||
            std::memcmp(block.base, cu8.data() + at, blockBytes) != 0)
            ++mismatched;
        // Counted last, so when the waiting loop sees the final count, that block's mismatch is
        // already recorded.
        ++received;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Blocks missed at the start count as done: if the first match is block 2, 437 received blocks
    // complete the 439. The deadline ends the wait if blocks go missing later.
    while ((firstBlock == SIZE_MAX || firstBlock + received < wholeBlocks) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    device.close();
    EXPECT_LT(firstBlock.load(), 8u) << "the stream was armed within its first blocks";
    EXPECT_EQ(firstBlock + received, wholeBlocks);
    EXPECT_EQ(mismatched.load(), 0u);

    // The pid stays -1 with the in-process server, and kill with -1 would signal every process
    // this user may reach.
    if (program > 0) {
        ::kill(program, SIGTERM);
        int status = 0;
        ::waitpid(program, &status, 0);
        // Exit status 0 requires the program to handle SIGTERM itself; one killed by the signal
        // would fail WIFEXITED.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Read after the wait, when the program can no longer add to its log.
        EXPECT_EQ(testing::readFile(path("cmds.txt")), "2 2400000\n1 100000000\n");
    }
}

} // namespace
} // namespace corvane::engine
