/*
 * Covers play from its small text helpers up to whole runs of the command. The helper tests feed
 * tables of inputs to the sidecar reader, the progress wording and the player lookup. The command
 * tests run corv in process: first where no daemon answers, to show which mistakes are caught
 * early, then against PlayFakeDaemon with a recording directory written by Fixture. Those runs are
 * judged by exit status, by exact or partial text, and by the calls the fake has logged. Where a
 * case needs events or an outside player, the test waits with a time limit.
 */
#include "internal/cli/shell/ScanProgress.hpp"
#include "internal/cli/shell/records/RecordingLookup.hpp"
#include "internal/cli/tune/LocalPlayer.hpp"
#include "internal/cli/tune/PlayCommand.hpp"
#include "internal/cli/tune/PlaySidecar.hpp"
#include "internal/cli/tune/PlaybackFollow.hpp"

#include "PlayFakes.hpp"
#include "SetFakes.hpp"
#include "TempDir.hpp"
#include "TestApp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace corvane::tools::cli {
namespace {

using corvane::testing::TempDir;
using corvane::tools::testing::at;
using corvane::tools::testing::kNowhere;
using corvane::tools::testing::PlayFakeDaemon;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::runCorv;

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read on the next line.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The error line without its "corv: " lead and trailing newline.
std::string errorText(const testing::Run& r) {
    std::string e = r.err;
    // Notes may come before the error, so the last "corv: " is taken; 6 is its length. Text
    // without that lead is kept whole.
    if (const auto at = e.rfind("corv: "); at != std::string::npos) {
        e = e.substr(at + 6);
    }
    while (!e.empty() && e.back() == '\n') {
        e.pop_back();
    }
    return e;
}

// A sidecar is found under two names: the recording's extension replaced by .json, or .json added
// to the full name. A missing one is no error, while one that is there but malformed is.
TEST(PlaySidecarTest, FindsAndDecodes) {
    TempDir dir;
    const std::string d = dir.path();
    writeFile(d + "/a.json", R"({"center_hz": 146500000, "sample_rate": 240000,
        "expect": [{"mode": "nfm", "offset_hz": -25000, "bandwidth_hz": 12500}, {"mode": "am", "offset_hz": 5}],
        "metadata": {"mode": "wfm", "note": "x"}, "unknown": [1, 2]})");
    // There is no b.json, so the 7 can only be read by way of the added extension.
    writeFile(d + "/b.cf32.json", R"({"center_hz": 7})");
    writeFile(d + "/c.json", "{nope");
    writeFile(d + "/e.json", R"({"expect": [{"offset_hz": "far"}]})");
    writeFile(d + "/f.json", R"({"center_hz": -5})");
    writeFile(d + "/g.json", R"({"metadata": {"mode": 3}})");
    // The directory's own name has a dot. A search for the extension must stop at the last slash:
    // dir.x/h leads to dir.x/h.json and its 11. The 99 beside the directory is a decoy that no
    // case expects.
    std::filesystem::create_directory(d + "/dir.x");
    writeFile(d + "/dir.x.json", R"({"center_hz": 99})");
    writeFile(d + "/dir.x/h.json", R"({"center_hz": 11})");

    const auto a = readSidecar(d + "/a.cf32");
    ASSERT_TRUE(a.ok()) << a.error().message();
    EXPECT_EQ(a->centerHz, 146'500'000u);
    ASSERT_EQ(a->expect.size(), 2u);
    EXPECT_EQ(a->expect[0].mode, "nfm");
    EXPECT_EQ(a->expect[0].offsetHz, -25'000);
    EXPECT_EQ(a->expect[0].bandwidthHz, 12'500u);
    // The second entry gives no bandwidth and reads as 0. The unknown key in the same file does no
    // harm.
    EXPECT_EQ(a->expect[1].bandwidthHz, 0u);
    EXPECT_EQ(a->metadata.at("mode"), "wfm");

    struct Case {
        std::string path;
        uint64_t center;  // when read
        std::string fail; // the error's text, else empty
    } cases[] = {
        {d + "/b.cf32", 7, ""},
        {d + "/none.cf32", 0, ""},
        {d + "/dir.x/h", 11, ""},      // the dot of the directory is no extension
        {d + "/dir.x/nothing", 0, ""}, // nor does it lead to dir.json
        {d + "/c.cf32", 0, "cannot read the sidecar " + d + "/c.json: not valid JSON"},
        {d + "/e.cf32", 0,
         "cannot read the sidecar " + d + "/e.json: key \"offset_hz\" should hold a whole number in range"},
        {d + "/f.cf32", 0,
         "cannot read the sidecar " + d + "/f.json: key \"center_hz\" should hold a whole number in range"},
        {d + "/g.cf32", 0,
         "cannot read the sidecar " + d + "/g.json: metadata key \"mode\" should hold a text"},
    };
    // A recording without a sidecar reads as success with centre 0, so callers cannot take a good
    // result to mean that a file was found.
    for (const auto& c : cases) {
        const auto s = readSidecar(c.path);
        if (c.fail.empty()) {
            ASSERT_TRUE(s.ok()) << c.path << ": " << s.error().message();
            EXPECT_EQ(s->centerHz, c.center) << c.path;
        } else {
            ASSERT_FALSE(s.ok()) << c.path;
            EXPECT_EQ(s.error().message(), c.fail);
        }
    }
}

// The first expect entry decides, and metadata is asked only when that entry is absent or has an
// empty mode. A mode that is present but unknown, such as "bogus", ends the search with no mode
// and no reason, even though the metadata says AM.
TEST(PlaySidecarTest, DefaultMode) {
    struct Case {
        const char* name;
        std::vector<SidecarSignal> expect;
        std::map<std::string, std::string> metadata;
        v1::DemodMode mode;
        std::string reason;
    } cases[] = {
        {"first expect entry",
         {{"nfm", 0, 0}, {"am", 0, 0}},
         {{"mode", "usb"}},
         v1::NFM,
         "the recording's sidecar says NFM"},
        {"empty expect mode falls to metadata",
         {{"", 0, 0}},
         {{"mode", "am"}},
         v1::AM,
         "the recording was made in AM"},
        {"metadata alone", {}, {{"mode", "wfm"}}, v1::WFM, "the recording was made in WFM"},
        {"not a mode", {{"bogus", 0, 0}}, {{"mode", "am"}}, v1::DEMOD_MODE_UNSPECIFIED, ""},
        {"nothing", {}, {}, v1::DEMOD_MODE_UNSPECIFIED, ""},
    };
    for (const auto& c : cases) {
        FileSidecar s;
        s.expect = c.expect;
        s.metadata = c.metadata;
        const SidecarMode m = sidecarMode(s);
        EXPECT_EQ(m.mode, c.mode) << c.name;
        EXPECT_EQ(m.reason, c.reason) << c.name;
    }
}

// Only the file's name is shown, not its directory. A length of 0 is left out just like a missing
// one, the first of several rates is used, and rates are given to two decimals without trailing
// zeros: 2048123 becomes 2.05 and 2400000 becomes 2.4.
TEST(PlayTextTest, PlayedSource) {
    // An empty optional leaves the feature out of the map altogether, which is a different input
    // from a feature set to 0 or false.
    auto device = [](std::optional<double> duration, std::vector<uint64_t> rates, std::optional<bool> loop) {
        v1::DeviceDescriptor d;
        if (duration) {
            (*d.mutable_features())["duration_s"].set_number(*duration);
        }
        for (uint64_t r : rates) {
            d.add_sample_rates(r);
        }
        if (loop) {
            (*d.mutable_features())["loop"].set_flag(*loop);
        }
        return d;
    };
    struct Case {
        v1::DeviceDescriptor device;
        std::string want;
    } cases[] = {
        {device(3.0, {2'400'000}, true), "demo.cf32, " + fmtDuration(3.0) + " at 2.4 MSPS, looping"},
        {device(0, {240'000, 1'000'000}, false), "demo.cf32 at 0.24 MSPS"},
        {device(std::nullopt, {2'048'123}, std::nullopt), "demo.cf32 at 2.05 MSPS"},
        {device(75.5, {}, std::nullopt), "demo.cf32, " + fmtDuration(75.5)},
        {device(std::nullopt, {}, std::nullopt), "demo.cf32"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(playedSource("/data/rec/demo.cf32", c.device), c.want);
    }
    // The feature is there under the right name but holds text and not a flag, so it must not
    // count as looping.
    v1::DeviceDescriptor textLoop;
    (*textLoop.mutable_features())["loop"].set_text("true");
    EXPECT_EQ(playedSource("demo.cf32", textLoop), "demo.cf32") << "only the flag true loops";
}

// Seconds are whole and rounded down: position 8000 * 65 + 7999 at rate 8000 is one sample short
// of 66 s and shows as 1:05. The total is passed in seconds, so 125 shows as 2:05. With rate 0 the
// position is taken as it is, 300 giving 5:00, and no length can be named, so the text is
// "playing".
TEST(PlayTextTest, ProgressAndLength) {
    auto playback = [](uint32_t rate, uint64_t samples, uint64_t position, bool paused) {
        v1::Playback p;
        p.set_sample_rate(rate);
        p.set_samples(samples);
        p.set_position(position);
        p.set_paused(paused);
        return p;
    };
    struct Case {
        v1::Playback p;
        uint64_t total;
        bool keys;
        std::string progress;
        std::string length;
    } cases[] = {
        {playback(8000, 80'000, 0, false), 10, true, "0:00 / 0:10", "10 s"},
        {playback(8000, 8000 * 125, 8000 * 65 + 7999, false), 125, false, "1:05 / 2:05", "2 min 5 s"},
        {playback(48000, 48000 * 120, 48000 * 61, true), 120, true, "1:01 / 2:00, paused; space resumes",
         "2 min"},
        {playback(48000, 48000 * 120, 48000 * 61, true), 120, false, "1:01 / 2:00, paused", "2 min"},
        {playback(0, 500, 300, false), 500, false, "5:00 / 8:20", "playing"},
        {playback(8000, 0, 0, false), 0, false, "0:00 / 0:00", "playing"},
    };
    for (const auto& c : cases) {
        // The hint about the space key needs both a paused playback and a usable keyboard; with
        // keys false the line stops at "paused".
        EXPECT_EQ(playbackProgress(c.p, c.total, c.keys), c.progress);
        EXPECT_EQ(playbackLength(c.p), c.length);
    }
}

// Without a terminal each new text is a line of its own, and the empty text and "starting" are
// dropped. On a terminal a carriage return and the erase-to-end-of-line code come before each
// text, so it replaces the last one. Repeats print nothing in either form.
TEST(ScanProgressTest, ShowAndClear) {
    struct Case {
        const char* name;
        bool tty;
        bool json;
        std::vector<std::string> shown;
        std::string want;
    } cases[] = {
        {"lines without a terminal", false, false, {"", "starting", "a", "a", "b"}, "a\nb\n"},
        {"in place on a terminal", true, false, {"a", "a", "b"}, "\r\x1b[Ka\r\x1b[Kb\r\x1b[K"},
        {"nothing to clear", true, false, {"starting"}, ""},
        {"json says nothing", true, true, {"a"}, ""},
    };
    for (const auto& c : cases) {
        std::ostringstream err;
        App app;
        app.Stderr = &err;
        app.JSON = c.json;
        ScanProgress p;
        p.app = &app;
        p.tty = c.tty;
        for (const auto& s : c.shown) {
            p.show(s);
        }
        p.clear();
        // Clearing has to be repeatable: once the line is gone, a second erase code would be stray
        // output.
        p.clear(); // a second clear writes nothing more
        EXPECT_EQ(err.str(), c.want) << c.name;
        EXPECT_FALSE(p.on) << c.name;
    }
}

// The friendlier wording is only for a recording that does not exist. It wraps the daemon's error,
// so the code can still be read from it; an error with another code comes back with its message
// untouched.
TEST(RecordingLookupTest, OnlyJobNotFoundIsReworded) {
    App app;
    const Error missing = Error::daemon(DaemonError{"JOB_NOT_FOUND", "no such job", "job_x", grpc::Status()});
    const Error e = recordingNotFound(app, "job_x", missing);
    EXPECT_EQ(e.message(), "no recording called job_x. corv recordings lists the ones the daemon has");
    EXPECT_TRUE(e.is<FriendlyError>());
    EXPECT_EQ(Code(e), "JOB_NOT_FOUND") << "the daemon's error stays the cause";

    const Error other = Error::daemon(DaemonError{"INTERNAL", "boom", "", grpc::Status()});
    EXPECT_FALSE(recordingNotFound(app, "job_x", other).is<FriendlyError>());
    EXPECT_EQ(recordingNotFound(app, "job_x", other).message(), other.message());
}

// Nothing answers at this address, so statuses 1 and 2 prove that the check ran before any
// connection. Mistakes in the arguments give 2, and a broken sidecar, which is a fault in a file,
// gives 1.
TEST(PlayCommandTest, RefusedBeforeTheDaemon) {
    TempDir dir;
    const std::string file = dir.path() + "/plain.cf32";
    // This file has no sidecar and passes the file checks, so the refusals in its cases come from
    // the flags given with it.
    writeFile(file, std::string(64, '\0'));
    // Empty is enough here: the broken sidecar next to it is reported before the recording's own
    // content matters.
    writeFile(dir.path() + "/bad.cf32", "");
    writeFile(dir.path() + "/bad.json", "[");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text;
    } cases[] = {
        {{"play", "plain.cf32", "--over", "2", "--from", "100"},
         2,
         "--over chooses the stretch itself; give it or --from and --to, not both"},
        {{"play", "job_x", "--over", "-1"},
         2,
         "--over counts from 1, the first time the squelch opened in the part"},
        {{"play", file, "--over", "1"},
         2,
         "--from, --to and --over play part of a recording corv kept; name it by its id or "
         "corv://recordings/ URI"},
        {{"play", "job_x", "--to", "5", "--json"},
         2,
         "--json prints the part's path and plays nothing, so --from, --to and --over do not apply; drop one "
         "or "
         "the other"},
        {{"play", "corv://recordings/job_x/2", "--part", "3"},
         2,
         "the uri names part 2 and --part says 3; give one of them"},
        {{"play", dir.path() + "/nosuch.cf32"},
         2,
         "there is no file at " + dir.path() +
             "/nosuch.cf32; check the path; corv play takes a .cf32 IQ recording (the fixtures/ directory "
             "has some)"},
        {{"play", "nosuch"},
         2,
         "there is no file at " + std::filesystem::current_path().string() +
             "/nosuch; check the path. If you meant a recording, corv recordings lists them by id"},
        {{"play", file, "--freq", "banana"}, 2, "--freq "},
        {{"play", dir.path() + "/bad.cf32"},
         1,
         "cannot read the sidecar " + dir.path() + "/bad.json: not valid JSON"},
        {{"play", file, "--part", "two"},
         2,
         "invalid argument \"two\" for \"--part\" flag: give a whole number"},
        {{"play"}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto r = runCorv(at(kNowhere, c.args));
        EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
        EXPECT_THAT(errorText(r), HasSubstr(c.text)) << c.args[1];
    }
    // Past the checks, the daemon is dialled: nothing there is status 3.
    EXPECT_EQ(runCorv(at(kNowhere, {"play", file})).status, 3);
}

// A recording directory with a manifest of two audio parts and the first part's sidecar.
struct Fixture {
    // Change the fields first and then call write, which builds the files from them; the directory
    // is empty until then.
    TempDir dir;
    std::string kind = "audio";
    // Only part 1's name can be changed, which lets a case put a name into the manifest that
    // points outside the recording.
    std::string firstFile = "part.0001.wav";
    int parts = 2;

    // Each part lasts 10 s in two counts: 480000 capture samples at 48000 a second and 80000 audio
    // samples at 8000. Part 2 therefore runs from 480000 to 960000. The fixed zeros in the file
    // name suit up to nine parts.
    void write() const {
        std::string list;
        for (int i = 1; i <= parts; ++i) {
            const std::string file = i == 1 ? firstFile : "part.000" + std::to_string(i) + ".wav";
            list += (i > 1 ? "," : "") + std::string("{\"part\": ") + std::to_string(i) + ", \"file\": \"" +
                    file + "\", \"start_sample\": " + std::to_string((i - 1) * 480000) +
                    ", \"end_sample\": " + std::to_string(i * 480000) + ", \"samples\": 80000}";
            // The content is a stub, since these tests look at names and paths and do not decode
            // audio. The directory is put in front of the name, so "/etc/passwd" becomes a path
            // below it and not the system's file.
            writeFile(dir.path() + "/" + file, "RIFF");
        }
        writeFile(dir.path() + "/recording.json", "{\"job_id\": \"job_x\", \"kind\": \"" + kind +
                                                      "\", \"sample_rate\": 8000, \"parts\": [" + list +
                                                      "]}");
        // Only part 1 gets a sidecar; the case that asks for an over in part 2 depends on that. In
        // capture samples at 48000 a second, over 1 runs from 1 s to 2 s and over 2 from 5 s to 6
        // s.
        writeFile(dir.path() + "/part.0001.json", R"({"sample_rate": 8000, "anchor": {"sample_rate": 48000},
            "recording": {"part": 1, "start_sample": 0, "end_sample": 480000, "squelch_opens": [
            {"open_sample": 48000, "close_sample": 96000}, {"open_sample": 240000, "close_sample": 288000}]}})");
    }
};

// 80000 samples at 8000 a second give the 10 s that the expected texts show as "10 s" and "0:10".
v1::Playback tenSeconds() {
    v1::Playback p;
    p.set_playback_id("pb_1");
    p.set_sample_rate(8000);
    p.set_samples(80000);
    p.set_state(v1::PLAYBACK_PLAYING);
    return p;
}

// One in-process run with standard input a "terminal" holding the given keys (none: no terminal).
testing::Run runWithKeys(const std::vector<std::string>& args, std::shared_ptr<std::istringstream> keys,
                         std::map<std::string, std::string> env = {}) {
    std::ostringstream out, err;
    App app;
    app.Stdout = &out;
    app.Stderr = &err;
    app.Stdin = keys.get();
    // Whether keys were passed decides if standard input counts as a terminal; the lambda keeps
    // that answer as a plain bool.
    app.IsInTTY = [tty = keys != nullptr] { return tty; };
    // Lookups are answered from the given map alone, so variables set on the machine running the
    // tests have no effect.
    app.LookupEnv = [env](const std::string& k) -> std::optional<std::string> {
        auto it = env.find(k);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // Neither output is a terminal, so progress is written as separate lines that can be compared
    // as plain text.
    app.IsTTY = [] { return false; };
    app.IsErrTTY = [] { return false; };
    app.TermWidth = [] { return 0; };
    app.ErrTermWidth = [] { return 0; };
    // No stop is ever requested, so a run has to end by itself; Ctrl-C is not part of these tests.
    std::stop_source never;
    const Context ctx(never.get_token());
    const MaybeError e = Execute(ctx, app, args);
    testing::Run r;
    r.status = exitStatus(ctx, app, e);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Points the command at this fake's socket, so several fakes can live side by side in one test.
std::vector<std::string> on(const PlayFakeDaemon& d, std::vector<std::string> args) {
    args.insert(args.end(), {"--socket", d.socketPath()});
    return args;
}

// The recording is looked up in each case and none of them starts a playback. An "@" in an
// expected text stands for the fixture's directory, whose name is not known until the case runs.
TEST(PlayRecordingTest, PathsAndRefusals) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> setup;
        PlayFakeDaemon::Refusal resolve;
        std::vector<std::string> args;
        int status;
        std::string text; // in the error line, or in standard output for status 0
    } cases[] = {
        {"--json prints the part's path",
         [](Fixture&) {},
         {},
         {"play", "job_x", "--part", "2", "--json"},
         0,
         "{\"path\":\"@/part.0002.wav\"}\n"},
        {"missing recording",
         [](Fixture&) {},
         {"JOB_NOT_FOUND", "no job job_x"},
         {"play", "job_x"},
         1,
         "no recording called job_x. corv recordings lists the ones the daemon has [JOB_NOT_FOUND]"},
        {"a file outside the recording",
         [](Fixture& f) { f.firstFile = "../x"; },
         {},
         {"play", "job_x", "--json"},
         1,
         "the recording's manifest could not be read (@): part 1's file \"../x\" is not a file name inside "
         "the "
         "recording's directory"},
        {"an absolute file",
         [](Fixture& f) { f.firstFile = "/etc/passwd"; },
         {},
         {"play", "job_x", "--json"},
         1,
         "is not a file name inside the recording's directory"},
        {"no such part",
         [](Fixture&) {},
         {},
         {"play", "corv://recordings/job_x/7"},
         2,
         "job_x has no part 7; it has 2 parts (corv recordings show job_x lists them)"},
        {"no parts yet",
         [](Fixture& f) { f.parts = 0; },
         {},
         {"play", "job_x"},
         1,
         "job_x has no parts yet; corv recordings show job_x says how it is getting on"},
        {"an over out of range",
         [](Fixture&) {},
         {},
         {"play", "job_x", "--over", "3"},
         2,
         "part 1 has 2 overs; choose one from 1 to 2"},
        {"an over without its sidecar",
         [](Fixture&) {},
         {},
         {"play", "job_x", "--part", "2", "--over", "1"},
         1,
         "part 2's sidecar, which lists its overs, could not be read: open @/part.0002.json"},
        {"an IQ recording takes no span",
         [](Fixture& f) { f.kind = "iq"; },
         {},
         {"play", "job_x", "--from", "9"},
         2,
         "job_x is an IQ recording, which is tuned rather than played; --from, --to and --over play part of "
         "an "
         "audio one"},
    };
    for (auto& c : cases) {
        Fixture f;
        // The setup has to come before write, or its change would not reach the manifest.
        c.setup(f);
        f.write();
        // A new daemon for each case keeps its log to one run, which the exact comparison of
        // resolved() needs.
        PlayFakeDaemon d;
        d.recording(f.dir.path(), c.resolve);
        const auto r = runCorv(on(d, c.args));
        std::string want = c.text;
        // Only the first "@" is replaced, so an expected text can hold one at most.
        if (const auto at = want.find('@'); at != std::string::npos) {
            want.replace(at, 1, f.dir.path());
        }
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.out, want) << c.name;
        } else {
            EXPECT_THAT(errorText(r), HasSubstr(want)) << c.name;
        }
        // The daemon is asked for the recording as a whole even when the argument named a part, as
        // in job_x/7; the part is then looked for in the manifest.
        EXPECT_EQ(d.resolved(), std::vector<std::string>{"corv://recordings/job_x"}) << c.name;
        EXPECT_THAT(d.calls(), Not(::testing::Contains("StartPlayback"))) << c.name;
    }
}

// An IQ recording goes to AttachFileDevice with the path of one part. The fake refuses that call,
// so the test ends there with status 1 and checks the path from the log.
TEST(PlayRecordingTest, IQPartIsTunedAsAFile) {
    Fixture f;
    f.kind = "iq";
    f.parts = 3;
    f.write();
    PlayFakeDaemon d;
    d.recording(f.dir.path());
    auto r = runCorv(on(d, {"play", "job_x", "--no-audio"}));
    // The note is given because no part was named and there are more to choose from.
    EXPECT_THAT(r.err, HasSubstr("playing part 1 of 3; --part 2 plays the next"));
    EXPECT_THAT(d.calls(), ::testing::Contains("AttachFileDevice " + f.dir.path() + "/part.0001.wav"));
    EXPECT_EQ(r.status, 1) << "the fake refuses the file: " << r.err;

    // A second fake has an empty log, so the attach of the first run cannot pass for this one.
    PlayFakeDaemon named;
    named.recording(f.dir.path());
    r = runCorv(on(named, {"play", "corv://recordings/job_x/3", "--no-audio"}));
    // The URI names part 3 itself, so the hint about further parts is left out.
    EXPECT_THAT(r.err, Not(HasSubstr("playing part")));
    EXPECT_THAT(named.calls(), ::testing::Contains("AttachFileDevice " + f.dir.path() + "/part.0003.wav"));
}

// A pause key is sent in both cases and the playback ends right after it. If the daemon says the
// playback is gone, the key is ignored, no paused line appears, and the run still succeeds.
TEST(PlayRecordingTest, ThroughTheDaemonWithSpace) {
    Fixture f;
    f.write();
    struct Case {
        const char* name;
        PlayFakeDaemon::Refusal pause;
        std::string progress; // what the pause leaves on the progress line
    } cases[] = {
        {"space pauses", {}, "0:00 / 0:10, paused; space resumes\n"},
        {"a playback already gone ignores the key", {"SINK_NOT_FOUND", "no playback pb_1"}, ""},
    };
    for (const auto& c : cases) {
        PlayFakeDaemon d;
        d.recording(f.dir.path());
        d.playback(tenSeconds());
        // The true makes the pause call end the playback, which is what lets the command finish:
        // nothing else in this test would end it.
        d.pauseAnswer(c.pause, true);
        // The key reader is detached and may still read after the run: its stream lives on.
        static std::vector<std::shared_ptr<std::istringstream>> streams;
        // The space is the key that pauses. The "x" after it checks that another key makes no
        // call, hence the single pause expected below.
        streams.push_back(std::make_shared<std::istringstream>(" x"));
        const auto r = runWithKeys(on(d, {"play", "job_x", "--over", "2"}), streams.back());
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, "Playing job_x, part 1 of 2, over 2 through the daemon's audio\n"
                         "10 s. Space pauses, Ctrl-C stops.\n"
                         "0:00 / 0:10\n" +
                             c.progress)
            << c.name;
        const auto starts = d.starts();
        ASSERT_EQ(starts.size(), 1u) << c.name;
        EXPECT_EQ(starts[0].resource_uri(), "corv://recordings/job_x/1");
        EXPECT_FALSE(starts[0].has_volume()) << "the daemon's default volume";
        // Over 2 opens at 240000 and closes at 288000, with half a second (24000 capture samples) either
        // side.
        EXPECT_EQ(starts[0].start_sample(), 216'000u);
        EXPECT_EQ(starts[0].end_sample(), 312'000u);
        ASSERT_EQ(d.pauses().size(), 1u) << c.name << ": only the space pauses";
        EXPECT_TRUE(d.pauses()[0].paused());
        // The stop is sent last even though the playback has already ended, in the refused case as
        // well.
        EXPECT_EQ(d.calls().back(), "StopPlayback pb_1") << c.name;
    }
}

TEST(PlayRecordingTest, PlaybackEndsWithoutKeys) {
    Fixture f;
    f.parts = 1;
    f.write();
    PlayFakeDaemon d;
    d.recording(f.dir.path());
    d.playback(tenSeconds());
    // The command blocks until its playback ends, so it runs on another thread while this one
    // plays the daemon's part.
    auto run = std::async(std::launch::async, [&] { return runCorv(on(d, {"play", "job_x"})); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Events are sent only once the start has been seen, so that they fall within the playback.
    // The limit keeps a command that never starts from holding this loop for good.
    while (d.starts().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    v1::Playback later = tenSeconds();
    // 32000 samples at 8000 a second is 4 s, which gives the 0:04 line.
    later.set_position(8000 * 4);
    d.emitPlayback(later);
    // The end event repeats the same position and so adds no line to the progress.
    later.set_state(v1::PLAYBACK_STATE_UNSPECIFIED);
    d.emitPlayback(later);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
    // Without a keyboard the text does not offer the space key, and a recording with a single part
    // is named without a part number.
    EXPECT_EQ(r.err,
              "Playing job_x through the daemon's audio\n10 s. Ctrl-C stops.\n0:00 / 0:10\n0:04 / 0:10\n");
    EXPECT_EQ(d.calls().back(), "StopPlayback pb_1");
}

// What happens after a refused start depends on its code. PLATFORM_UNSUPPORTED turns to a player
// on this machine if the file can be reached here, INVALID_ARGUMENT becomes a usage error with
// status 2, and INTERNAL is passed on with status 1.
TEST(PlayRecordingTest, DaemonRefusals) {
    TempDir scripts;
    const std::string log = scripts.path() + "/args";
    const std::string player = scripts.path() + "/player";
    // The script stands in for a player and writes its arguments one to a line. It writes to a
    // temporary name and then renames it, so the log appears complete and the wait below cannot
    // read half of it.
    writeFile(player,
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + log + ".tmp && mv " + log + ".tmp " + log + "\n");
    ::chmod(player.c_str(), 0755);
    struct Case {
        const char* name;
        std::string startCode;
        std::vector<std::string> args;
        std::string playerEnv;
        bool fileHere;
        int status;
        std::string text; // in standard error
    } cases[] = {
        {"no audio output: this machine's player",
         "PLATFORM_UNSUPPORTED",
         {"play", "job_x", "--over", "1"},
         player,
         true,
         0,
         "the whole part plays: a player opened on the file starts at its beginning\nPlaying job_x, part 1 "
         "of 2, "
         "over 1 through " +
             player + "\nthe daemon has no audio device, so this machine's player has it: @/part.0001.wav\n"},
        {"a missing player",
         "PLATFORM_UNSUPPORTED",
         {"play", "job_x"},
         "  " + scripts.path() + "/absent  ",
         true,
         1,
         "job_x, part 1 of 2 is an audio recording, the daemon has no audio device, and " + scripts.path() +
             "/absent could not open it (no such file or directory). Play it with your own player: " +
             scripts.path() + "/absent @/part.0001.wav"},
        {"the file is on the daemon's machine",
         "PLATFORM_UNSUPPORTED",
         {"play", "job_x"},
         player,
         false,
         1,
         "job_x, part 1 of 2 is an audio recording, the daemon has no audio device, and the file is on the "
         "daemon's machine rather than this one: @/part.0001.wav"},
        {"a span outside the part",
         "INVALID_ARGUMENT",
         {"play", "job_x", "--from", "5", "--to", "4"},
         "",
         true,
         2,
         "corv: range outside the part\n"},
        {"any other refusal passes through",
         "INTERNAL",
         {"play", "job_x"},
         "",
         true,
         1,
         "range outside the part"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.write();
        // A path that resolves but has no file behind it is how a daemon on another machine looks
        // from here.
        if (!c.fileHere) {
            std::filesystem::remove(f.dir.path() + "/part.0001.wav");
        }
        // A log left by an earlier case would end the wait below at once and hide a player that
        // never ran.
        std::filesystem::remove(log);
        PlayFakeDaemon d;
        d.recording(f.dir.path());
        // The message is the same in every case, so the differences in outcome come from the code
        // alone.
        d.playback(tenSeconds(), {c.startCode, "range outside the part"});
        std::map<std::string, std::string> env;
        // An empty value here means the variable is not set at all, not that it is set to nothing.
        if (!c.playerEnv.empty()) {
            env["CORVANE_PLAYER"] = c.playerEnv;
        }
        const auto r = runCorv(on(d, c.args), env);
        std::string want = c.text;
        if (const auto at = want.find('@'); at != std::string::npos) {
            want.replace(at, 1, f.dir.path());
        }
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(want)) << c.name;
        // No playback came into being, so there is none to stop, and a stop call would name one
        // the daemon never started.
        EXPECT_THAT(d.calls(), Not(::testing::Contains("StopPlayback pb_1")))
            << c.name << ": nothing started";
        // The player may still be starting when corv returns, so the test waits up to 10 s for its
        // log.
        if (c.status == 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!std::filesystem::exists(log) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // One line in the log means one argument: the path arrives whole and nothing is added
            // to it.
            EXPECT_EQ(readFile(log), f.dir.path() + "/part.0001.wav\n") << "the path is the one argument";
        }
    }
}

// A variable that is missing, empty or only blanks falls back to xdg-open. Blanks around a command
// are cut, while those inside stay, so "vlc --intf dummy" keeps its options.
TEST(LocalPlayerTest, PlayerCommand) {
    struct Case {
        std::optional<std::string> env;
        std::string want;
    } cases[] = {
        {std::nullopt, "xdg-open"},
        {"", "xdg-open"},
        {"   ", "xdg-open"},
        {" mpv ", "mpv"},
        {"vlc --intf dummy", "vlc --intf dummy"},
    };
    for (const auto& c : cases) {
        App app;
        // Other names get no value, so the expected result can only come from CORVANE_PLAYER. The
        // lambda refers to the loop's case and is used only within the same round.
        app.LookupEnv = [&](const std::string& k) -> std::optional<std::string> {
            return k == "CORVANE_PLAYER" ? c.env : std::nullopt;
        };
        EXPECT_EQ(playerCommand(app), c.want);
    }
}

} // namespace
} // namespace corvane::tools::cli
