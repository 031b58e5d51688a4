/*
 * Runs real programs, mostly small /bin/sh scripts, through ChildProcess and checks their pipes,
 * error lines, exit statuses and ending, after two tests of the text helpers that need no child. A
 * typical test builds a child, calls run(), reads its output or waits for its error lines, and
 * then takes the status from exits(). Two tests compare the number of open descriptors before and
 * after, so their children must be destroyed before the second count.
 */
#include "CorvaneServer/ChildProcess.hpp"
#include "CorvaneServer/ErrorLineBuffer.hpp"
#include "CorvaneServer/RepairedUtf8.hpp"
#include "EngineCore/EngineError.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

namespace {

namespace cs = corvane::server;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kGenerous = 10s;

// Everything the child writes on `fd` until it closes its end.
std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

// Up to and including the first newline.
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    // Reads one byte at a time, so that nothing after the newline is taken from the pipe.
    while (line.empty() || line.back() != '\n') {
        const auto n = ::read(fd, &c, 1);
        if (n <= 0) {
            break;
        }
        line.push_back(c);
    }
    return line;
}

std::size_t openDescriptors() {
    // The count includes the descriptor the iterator itself opens; it is in both counts of a
    // comparison and cancels out.
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// Collects the standard-error lines the reader thread hands over.
struct Lines {
    std::mutex mutex;
    std::vector<std::string> seen;
    cs::ChildProcess::ErrorLineHandler handler() {
        // The handler keeps a pointer to this object, so a Lines must be declared before the child
        // that uses it and be destroyed after it.
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            seen.push_back(line);
        };
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

cs::ChildProcess shell(const std::string& script) {
    return cs::ChildProcess("/bin/sh", {"-c", script});
}

// Valid text passes unchanged. Bytes that cannot be part of a valid sequence are replaced one by
// one, while a valid start that is cut short gets a single replacement.
TEST(RepairedUtf8, Table) {
    // A hex escape takes in every hex digit that follows, so a literal is split where the next
    // letter is one: \xFFa would be read as a single escape.
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"plain", "plain"},
        {"h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBB", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBB"},
        {"\xFF"
         "a",
         "\xEF\xBF\xBD"
         "a"},
        {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // stray continuations, one each
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // past U+10FFFF
        {"\xE2\x82"
         "x",
         "\xEF\xBF\xBD"
         "x"}, // cut short: one replacement for the part
        {"end\xE2\x82", "end\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cs::repairedUtf8(c.bytes), c.text) << c.bytes;
    }
}

TEST(ErrorLineBuffer, SplitsSkipsAndCaps) {
    cs::ErrorLineBuffer buffer;
    EXPECT_EQ(buffer.append("a\n\n\nb"), (std::vector<std::string>{"a"}));
    // The b held back from the first call is joined with c; the carriage return stays, as only the
    // newline ends a line.
    EXPECT_EQ(buffer.append("c\r\nd"), (std::vector<std::string>{"bc\r"}));
    EXPECT_EQ(buffer.finish(), "d");
    EXPECT_FALSE(buffer.finish());

    // A line without newlines is cut at the cap, never inside a UTF-8 sequence.
    constexpr auto cap = cs::ErrorLineBuffer::kMaxLineBytes;
    const std::string euro = "\xE2\x82\xAC";
    const std::string text = std::string(cap - 1, 'x') + euro + "tail";
    // The cap falls after the first of the three bytes of the euro sign, so the cut moves back to
    // cap - 1 and the whole sequence starts the next line.
    auto lines = buffer.append(text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(cap - 1, 'x'));
    EXPECT_EQ(buffer.finish(), euro + "tail");

    lines = buffer.append(std::string(3 * cap, 'y') + "\n");
    EXPECT_EQ(lines, (std::vector<std::string>(3, std::string(cap, 'y'))))
        << "the newline after a cut ends nothing";
}

TEST(ChildProcess, StandardErrorLines) {
    const struct {
        std::string script;
        std::vector<std::string> lines;
        std::optional<std::string> last;
    } cases[] = {
        {"printf 'a\\n\\nb' >&2", {"a", "b"}, "b"},
        {"printf 'only' >&2", {"only"}, "only"},
        {"true", {}, std::nullopt},
        {"printf 'x\\r\\n\\377ok\\n' >&2", {"x\r", "\xEF\xBF\xBDok"}, "\xEF\xBF\xBDok"},
    };
    for (const auto& c : cases) {
        Lines lines;
        auto child = shell(c.script);
        child.run(lines.handler());
        // Waiting for the last line comes first: the lines arrive on another thread, and comparing
        // them earlier could miss some.
        EXPECT_EQ(child.lastErrorLine(kGenerous), c.last) << c.script;
        EXPECT_EQ(lines.taken(), c.lines) << c.script;
    }
}

TEST(ChildProcess, ExitStatuses) {
    const struct {
        std::string script;
        // An exit code as it is, or 128 plus the number of the signal that ended the child: KILL
        // is 9 and gives 137, TERM 15 gives 143, PIPE 13 gives 141. With SIGPIPE ignored, the last
        // script would go on to exit 7.
        std::int32_t status;
    } cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"kill -KILL $$", 137},
        {"kill -TERM $$", 143},
        // The daemon ignores SIGPIPE; the child starts with the default action all the same.
        {"kill -PIPE $$; exit 7", 141},
    };
    for (const auto& c : cases) {
        auto child = shell(c.script);
        child.run(nullptr);
        EXPECT_EQ(child.exits().pop(kGenerous), c.status) << c.script;
        EXPECT_FALSE(child.exits().pop(kGenerous)) << c.script << ": one status, then the end";
        EXPECT_TRUE(child.exits().ended()) << c.script;
        EXPECT_TRUE(child.waitForExit(0ms)) << c.script;
    }
}

TEST(ChildProcess, PipesDirectoryAndEnvironment) {
    cs::ChildProcess cat("/bin/cat", {});
    cat.run(nullptr);
    ASSERT_EQ(cat.input()->write("hello\n"), 0);
    // Without this, cat never sees the end of its input and readAll would wait for ever.
    cat.closeInput();
    EXPECT_EQ(readAll(cat.output()), "hello\n");
    EXPECT_EQ(cat.exits().pop(kGenerous), 0);

    const std::string here = fs::canonical(fs::temp_directory_path()).string();
    // The given environment replaces the inherited one: A prints as 1, and the second variable,
    // set in this process before run(), prints as nothing, which leaves 1| on the second line.
    cs::ChildProcess replaced("/bin/sh", {"-c", "pwd; echo \"$A|$CORVANE_CHILD_TEST\""}, here,
                              cs::ChildProcess::Environment{{"A", "1"}});
    ::setenv("CORVANE_CHILD_TEST", "inherited", 1);
    replaced.run(nullptr);
    EXPECT_EQ(readAll(replaced.output()), here + "\n1|\n");

    auto inherited = shell("echo \"$CORVANE_CHILD_TEST\"");
    inherited.run(nullptr);
    EXPECT_EQ(readAll(inherited.output()), "inherited\n");
    ::unsetenv("CORVANE_CHILD_TEST");
}

TEST(ChildProcess, LaunchFailure) {
    cs::ChildProcess missing("/nonexistent/corvdec-none", {"x"});
    try {
        // After run() has thrown, the object must look like a child that has ended: no status, no
        // error line, no pid, and nothing left to wait for.
        missing.run(nullptr);
        ADD_FAILURE() << "launched a missing program";
    } catch (const corvane::engine::EngineError& error) {
        EXPECT_EQ(error.code(), "INTERNAL");
        EXPECT_EQ(error.message(), "cannot start /nonexistent/corvdec-none: No such file or directory");
    }
    EXPECT_FALSE(missing.exits().pop(0ms));
    EXPECT_TRUE(missing.exits().ended());
    EXPECT_TRUE(missing.waitForExit(0ms));
    EXPECT_FALSE(missing.lastErrorLine(0ms));
    EXPECT_EQ(missing.pid(), -1);
}

TEST(ChildProcess, WritingToAChildThatHasGoneFails) {
    auto child = shell("exit 0");
    child.run(nullptr);
    // The read end must be gone first; while it is open, one byte would fit into the pipe and the
    // write would succeed.
    ASSERT_TRUE(child.waitForExit(kGenerous));
    EXPECT_EQ(child.input()->write("x"), EPIPE); // and the test process is still here
}

TEST(ChildProcess, InputIsClosedOnceAndOutlivesTheChild) {
    std::shared_ptr<cs::ChildProcess::Input> input;
    {
        cs::ChildProcess cat("/bin/cat", {});
        cat.run(nullptr);
        input = cat.input();
        // More than a pipe holds: the write waits for cat to read, and cat for us to read its output.
        const std::string big(1 << 20, 'z');
        std::string echoed;
        // Has to read while the main thread writes: with its output full, cat stops reading its
        // input and the write below would never finish.
        std::thread reader([&] { echoed = readAll(cat.output()); });
        EXPECT_EQ(input->write(big), 0);
        cat.closeInput();
        reader.join();
        EXPECT_EQ(echoed, big);
        EXPECT_EQ(input->write("late"), EBADF);
        input->close(); // closed already: nothing more happens
        EXPECT_EQ(cat.exits().pop(kGenerous), 0);
    }
    // The child object is gone; the borrowed handle still answers, and closes nothing.
    const int unrelated = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // open takes the lowest free number, which may be the one the input pipe had, so a second
    // close of that number would hit this file and make the last write fail.
    ASSERT_GE(unrelated, 0);
    EXPECT_EQ(input->write("x"), EBADF);
    input->close();
    input.reset();
    EXPECT_EQ(::write(unrelated, "y", 1), 1) << "a reused descriptor number was closed";
    ::close(unrelated);
}

// A program at <dir>/<name> that prints `word`.
void putProgram(const fs::path& path, const std::string& word) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary and closes at the end of the statement; Linux refuses to execute a
    // program that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\necho " << word << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

TEST(ChildProcess, RelativeProgramsAreFoundFromTheDaemonsDirectory) {
    const fs::path root = fs::temp_directory_path() / ("corvane-child-" + std::to_string(::getpid()));
    const fs::path daemonDir = root / "daemon", childDir = root / "child";
    // The same relative names exist under both directories; only the daemon's may run.
    for (const char* name : {"bin/prog", "prog"}) {
        putProgram(daemonDir / name, "right");
        putProgram(childDir / name, "wrong");
    }
    const fs::path saved = fs::current_path();
    // This process and the child now have different directories. An output of wrong would mean
    // that the name was looked up from the child's.
    fs::current_path(daemonDir);
    for (const std::string program : {"bin/prog", "./bin/prog", "prog", "bin/../prog"}) {
        cs::ChildProcess child(program, {}, childDir.string());
        child.run(nullptr);
        EXPECT_EQ(readAll(child.output()), "right\n") << program;
        EXPECT_EQ(child.exits().pop(kGenerous), 0) << program;
    }
    fs::current_path(saved);
    fs::remove_all(root);
}

TEST(ChildProcess, Terminate) {
    const struct {
        std::string script;
        std::int32_t status;
    } cases[] = {
        {"echo ready; exec sleep 30", 143},
        // Ignored TERM survives the exec; the kill after the grace ends it.
        {"trap '' TERM; echo ready; exec sleep 30", 137},
    };
    for (const auto& c : cases) {
        auto child = shell(c.script);
        child.run(nullptr);
        // Once ready is printed the trap is in place; a TERM sent earlier could end the shell with
        // 143 in the second case too.
        ASSERT_EQ(readLine(child.output()), "ready\n") << c.script;
        EXPECT_FALSE(child.waitForExit(0ms)) << c.script;
        child.terminate();
        EXPECT_TRUE(child.waitForExit(0ms)) << c.script;
        EXPECT_EQ(child.exits().pop(0ms), c.status) << c.script;
        // Already gone: one look, no signal, no wait, even with a grace it would take minutes to
        // wait out.
        const auto start = std::chrono::steady_clock::now();
        child.terminate(120s);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << c.script;
    }
}

TEST(ChildProcess, LongOutputWithoutNewlinesStaysBounded) {
    constexpr std::size_t total = 10'000'000;
    std::size_t lines = 0, bytes = 0, longest = 0;
    auto child = shell("head -c " + std::to_string(total) + " /dev/zero | tr '\\0' x >&2");
    child.run([&](const std::string& line) {
        ++lines;
        bytes += line.size();
        longest = std::max(longest, line.size());
    });
    ASSERT_TRUE(child.lastErrorLine(60s));
    constexpr auto cap = cs::ErrorLineBuffer::kMaxLineBytes;
    EXPECT_EQ(bytes, total);
    EXPECT_EQ(longest, cap);
    // Rounded up, as the last line may be shorter: 10 bytes with a cap of 4 would give 13 / 4 = 3
    // lines, of 4, 4 and 2 bytes.
    EXPECT_EQ(lines, (total + cap - 1) / cap);
}

TEST(ChildProcess, OnlyThePipesReachTheChild) {
    const std::size_t before = openDescriptors();
    {
        // Opened without close-on-exec, as a careless library might.
        const int stray = ::open("/dev/null", O_RDONLY);
        ASSERT_GE(stray, 0);
        cs::ChildProcess ls("/bin/ls", {"/proc/self/fd"});
        ls.run(nullptr);
        EXPECT_EQ(readAll(ls.output()), "0\n1\n2\n3\n"); // 3 is ls's own listing of the directory
        EXPECT_EQ(ls.exits().pop(kGenerous), 0);
        ::close(stray);
        // Never run, so its destructor alone has to give back whatever it opened.
        cs::ChildProcess unused("/bin/true", {});
    }
    EXPECT_EQ(openDescriptors(), before) << "a pipe or thread descriptor was left open";
}

TEST(ChildProcess, OutputOnAPipeOrAStreamSocket) {
    const struct {
        cs::ChildOutput kind;
        const char* seenByTheChild;
    } cases[] = {{cs::ChildOutput::pipe, "pipe"}, {cs::ChildOutput::socket, "socket"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seenByTheChild);
        const std::size_t before = openDescriptors();
        {
            // A child reading its own output is not held up ("held" after 5 s); then more than
            // either holds at once, so the child waits on the reader.
            cs::ChildProcess child("/bin/sh",
                                   {"-c",
                                    "readlink /proc/$$/fd/1 | cut -d: -f1; timeout 5 cat <&1 2>/dev/null; "
                                    "[ $? = 124 ] && echo held; head -c 300000 /dev/zero | tr '\\0' x"},
                                   std::nullopt, std::nullopt, c.kind);
            child.run(nullptr);
            EXPECT_LT(::write(child.output(), "x", 1), 0) << "the daemon's end takes no writes";
            // timeout exits with 124 when its limit ends the command, so a cat that blocked on the
            // child's own output would add a held line here.
            EXPECT_EQ(readAll(child.output()),
                      c.seenByTheChild + std::string("\n") + std::string(300000, 'x'));
            EXPECT_EQ(child.exits().pop(kGenerous), 0);
        }
        EXPECT_EQ(openDescriptors(), before) << "an end was left open";
    }
}

TEST(ChildProcess, DestroyingARunningChildKillsIt) {
    pid_t pid = -1;
    {
        // exec puts sleep in the shell's place, so the pid is that of the sleep itself and no
        // grandchild is left behind.
        auto child = shell("exec sleep 30");
        child.run(nullptr);
        pid = child.pid();
        ASSERT_GT(pid, 0);
    }
    errno = 0;
    // Signal 0 only asks whether the process exists. A killed child that has not been reaped still
    // does, so ESRCH shows that both have happened.
    EXPECT_EQ(::kill(pid, 0), -1) << "the child was neither killed nor reaped";
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
