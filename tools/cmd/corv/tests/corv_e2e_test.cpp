// Runs the corv binary itself: exit statuses, standard output and standard error, with no daemon.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

// What one run left behind. The status stays -1 when the binary could not be spawned, which no
// real exit status equals.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so a run that never started shows empty
// output.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives each test its own temporary directory and points the home, data, label and bookmark paths
// of the binary into it, so tests share no files with each other or with the user.
class CorvBinary : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("CORV_BIN");
        // The assertion leaves SetUp at once, before the null pointer could be assigned to a
        // std::string.
        ASSERT_NE(bin, nullptr) << "CORV_BIN names the corv binary";
        bin_ = bin;
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/corv-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs corv with the arguments; the environment is cleared down to what the test gives.
    Outcome corv(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        env.push_back("NO_COLOR=1");
        env.push_back("HOME=" + dir_);
        env.push_back("XDG_DATA_HOME=" + dir_ + "/data");
        // Two directory levels that do not exist yet: OfflineCommands checks the modes the binary
        // gives to both when it creates them.
        env.push_back("CORVANE_LABELS=" + dir_ + "/labels/a/labels.json");
        env.push_back("CORVANE_BOOKMARKS=" + dir_ + "/bookmarks.json");
        std::vector<std::string> argv{bin_};
        argv.insert(argv.end(), args.begin(), args.end());
        // posix_spawn wants arrays of char* closed by a null pointer. These point into the strings
        // of argv and env, so neither vector may change once the pointers are taken.
        std::vector<char*> av, ev;
        for (auto& a : argv) {
            av.push_back(a.data());
        }
        av.push_back(nullptr);
        for (auto& e : env) {
            ev.push_back(e.data());
        }
        ev.push_back(nullptr);
        // Files instead of pipes: the child cannot block on a full pipe while the test waits for
        // it. Each run truncates them, which is why Outcome holds copies of the text.
        const std::string outPath = dir_ + "/out", errPath = dir_ + "/err";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Standard input is at its end from the start, so a command that reads it cannot hang the
        // test.
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        Outcome r;
        // posix_spawn returns an error number, with 0 for success, and does not search PATH, so
        // bin_ is used as a path.
        if (posix_spawn(&pid, bin_.c_str(), &fa, nullptr, av.data(), ev.data()) == 0) {
            int st = 0;
            waitpid(pid, &st, 0);
            // Follows the shell's convention for a run ended by a signal: SIGSEGV, number 11 on
            // Linux, gives 139.
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        posix_spawn_file_actions_destroy(&fa);
        r.out = slurp(outPath);
        r.err = slurp(errPath);
        return r;
    }

    // Keeps only the permission bits. For a path that does not exist the zeroed struct gives 0,
    // which matches none of the expected modes.
    static int mode(const std::string& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    std::string bin_;
    std::string dir_;
};

// The taps that listen, draw or measure leave the squelch off unless --squelch is given, and their
// help says so; tune and play keep the mode's automatic squelch and say that.
TEST_F(CorvBinary, SquelchHelpSaysEachVerbsDefault) {
    const std::string automatic = "      --squelch string   mute the audio when the signal is weaker than this "
                                  "level: auto (default for voice modes), off, or a level like -40 (dBFS; 0 is "
                                  "the loudest possible)\n";
    const std::string off = "      --squelch string   mute the audio when the signal is weaker than this level: "
                            "auto, off, or a level like -40 (dBFS; 0 is the loudest possible); off unless "
                            "given, so nothing is muted\n";
    const std::vector<std::pair<std::string, const std::string*>> cases = {
        {"listen", &off}, {"scope", &off}, {"waveform", &off}, {"levels", &off},
        {"tune", &automatic}, {"play", &automatic},
    };
    for (const auto& [verb, text] : cases) {
        SCOPED_TRACE(verb);
        const Outcome help = corv({verb, "--help"});
        EXPECT_EQ(help.status, 0);
        // The text ends with the newline of its help line, so words added after the default also
        // fail the test.
        EXPECT_NE(help.out.find(*text), std::string::npos) << help.out;
    }
}

TEST_F(CorvBinary, HelpAndUsageErrors) {
    const Outcome help = corv({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\nListening:\n"), std::string::npos);
    EXPECT_NE(help.out.find("  roadmap      Verbs that are planned but not in this build\n"),
              std::string::npos);
    const std::string last = "  roadmap      Verbs that are planned but not in this build\n";
    // Without this, a shorter output would make the unsigned subtraction below wrap and substr
    // throw.
    ASSERT_GT(help.out.size(), last.size());
    // The topic list is the trailer of the root's help, so its last topic must be the very end of
    // the output.
    EXPECT_EQ(help.out.substr(help.out.size() - last.size()), last);

    const Outcome typo = corv({"tnue"});
    // A usage error exits with 2 and keeps standard output empty, so a script reading the output
    // never takes the message for data.
    EXPECT_EQ(typo.status, 2);
    EXPECT_EQ(typo.out, "");
    EXPECT_NE(typo.err.find("corv: no command or topic named \"tnue\".\n\nDid you mean this?\n  tune\n"),
              std::string::npos);

    const Outcome json = corv({"help", "--json"});
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(json.out, "");
    // The values of --color are matched by case: always is accepted, Always is a usage error.
    EXPECT_EQ(corv({"--color", "Always", "version"}).status, 2);
    EXPECT_EQ(corv({"squelch"}).status, 0);
    // A part of a recording is refused before anything is dialled.
    const Outcome part = corv({"transcribe", "corv://recordings/job_01J8Z6R9TC7QK3W4M5N6P7Q8RA/2"});
    EXPECT_EQ(part.status, 2);
    EXPECT_EQ(part.out, "");
    EXPECT_EQ(part.err, "corv: transcribe reads a whole recording, every part of it; give "
                        "corv://recordings/job_01J8Z6R9TC7QK3W4M5N6P7Q8RA\n");
    EXPECT_EQ(corv({"transcribe"}).status, 2);
}

TEST_F(CorvBinary, OfflineCommands) {
    const Outcome b = corv({"bands", "146.52"});
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.out, "146.520 MHz is in 2 m amateur (144.000 MHz to 148.000 MHz)\n"
                     "  mode      nfm  2 m amateur band default\n"
                     "  bandwidth 12.5 kHz\n"
                     "  note      FM voice and repeaters\n"
                     "  alias     2m\n"
                     "  corv spectrum --band 2m\n");
    const Outcome label = corv({"label", "X", "greenhouse"});
    EXPECT_EQ(label.status, 0);
    EXPECT_EQ(label.out, "X  greenhouse\n");
    // The file is private to its owner, and so is each directory made on the way to it, not just
    // the innermost one.
    EXPECT_EQ(mode(dir_ + "/labels/a/labels.json"), 0600);
    EXPECT_EQ(mode(dir_ + "/labels/a"), 0700);
    EXPECT_EQ(mode(dir_ + "/labels"), 0700);
    const Outcome version = corv({"version"});
    // rfind with position 0 can match only at the start, so this reads as "begins with".
    EXPECT_EQ(version.out.rfind("corv ", 0), 0u);
    EXPECT_NE(version.out.find(" linux/"), std::string::npos);
}

TEST_F(CorvBinary, CompletionScriptLoadsInBash) {
    const Outcome script = corv({"completion", "bash"});
    ASSERT_EQ(script.status, 0);
    std::ofstream(dir_ + "/c.bash") << script.out;
    // complete -p fails when no completion is registered for corv, so status 0 shows both that the
    // script loads and that it registers one. This bash inherits the test's own environment, not
    // the reduced one the fixture builds.
    const std::string cmd = "bash -c 'source " + dir_ + "/c.bash && complete -p corv' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

} // namespace
