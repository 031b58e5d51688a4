/*
 * Checks the file side of app control: which environment variables turn it on, how incoming text
 * is cut into command lines, how a file is replaced as a whole, and the exact text of the ready
 * and answer records. Tests that write do so in a ScratchDir of their own and read the result back
 * through fileText or through Python, which serves as an independent JSON reader. A ControlLines
 * object carries an unfinished line and an overlong count from one append to the next, so the
 * order of calls within the line tests matters.
 */
#include "CorvaneClient/Control/AppControl.hpp"
#include "CorvaneClient/Control/ShotStage.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for one test. mkdtemp replaces the X's in place, which is why the name is
// a writable array and not a pointer to a literal. The destructor removes everything beneath the
// path, so a copy of this object would delete the directory under the original.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        char name[] = "/tmp/corvane-control-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~ScratchDir() { fs::remove_all(path); }
};

// Reads in binary so the bytes compare exactly. A file that can't be opened gives an empty string,
// so tests about absence ask fs::exists instead.
std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What Python's json.load makes of a file: its top-level keys in order, then each member's keys.
std::string pythonKeys(const fs::path& file, const std::string& expression) {
    // The expression sits inside single quotes for the shell, so it may hold double quotes but no
    // single ones. The file path is passed unquoted and must be free of spaces and shell
    // characters, as the ScratchDir names are.
    const std::string command = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(" +
                                expression + ")' " + file.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    // popen fails only when the pipe or the shell can't be started. A shell that finds no python3
    // still yields a pipe, with empty output, so callers check for Python beforehand.
    if (pipe == nullptr) {
        return "no python3";
    }
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    ::pclose(pipe);
    return out;
}

TEST(AppControlEnvironmentTest, LocaleAsTheRunAsked) {
    EXPECT_TRUE(testing::kLocaleSet);
}

TEST(AppControlEnvironmentTest, DirectoryAndStaged) {
    // An empty variable counts the same as an unset one. The directory comes back exactly as
    // written, with neither the tilde expanded nor the dots collapsed, and a stage file alone
    // makes the run staged while leaving the directory unset.
    const struct {
        Environment env;
        std::optional<std::string> directory;
        bool staged;
    } cases[] = {
        {{}, std::nullopt, false},
        {{{"CORVANE_APP_CONTROL", ""}}, std::nullopt, false},
        {{{"CORVANE_APP_CONTROL", "~/ctl/../x"}}, "~/ctl/../x", true},
        {{{"CORVANE_APP_STAGE", "/tmp/s.json"}}, std::nullopt, true},
        {{{"CORVANE_APP_STAGE", ""}, {"CORVANE_APP_CONTROL", ""}}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppControl::directory(c.env), c.directory);
        EXPECT_EQ(AppControl::isStaged(c.env), c.staged);
    }
    EXPECT_EQ(ShotStage::path({{"CORVANE_APP_STAGE", ""}}), std::nullopt);
    EXPECT_EQ(ShotStage::path({{"CORVANE_APP_STAGE", "/a/b.json"}}), "/a/b.json");
}

TEST(AppControlLinesTest, CutsTrimsAndDropsBlankLines) {
    ControlLines lines;
    EXPECT_TRUE(lines.append("{\"id\":1,").empty());
    // The first chunk had no feed and was held back; this one completes it and leaves the start of
    // the next line pending. The third chunk finishes that one, and its carriage return is trimmed
    // off.
    EXPECT_EQ(lines.append("\"cmd\":\"state\"}\n{\"id\""),
              std::vector<std::string>{"{\"id\":1,\"cmd\":\"state\"}"});
    EXPECT_EQ(lines.pending, "{\"id\"");
    EXPECT_EQ(lines.append(":2}\r\n"), std::vector<std::string>{"{\"id\":2}"});
    EXPECT_TRUE(lines.pending.empty());
    // Three feeds give three lines, and each is blank once trimmed, so none is returned.
    EXPECT_TRUE(lines.append(" \r\n\n\t\n").empty());
    EXPECT_TRUE(lines.pending.empty());
    // Undecodable bytes are left for the parser to refuse.
    EXPECT_EQ(lines.append("a\xff"
                           "b\n"),
              std::vector<std::string>{"a\xEF\xBF\xBD"
                                       "b"});
    // Trimming covers Unicode spaces such as the no-break space and the em space, not just ASCII
    // ones.
    EXPECT_EQ(lines.append("\u00a0x\u2003\n"), std::vector<std::string>{"x"});
    EXPECT_EQ(lines.takeOverlong(), 0u);
}

TEST(AppControlLinesTest, OverlongLineIsDroppedOnceAndSkippedToItsFeed) {
    ControlLines lines;
    // Eight chunks of 256 KiB make 2 MiB without a feed. The pending text must be below the limit
    // after each append, so the buffer can't grow with the input, and the whole run counts as one
    // overlong line.
    const std::string chunk(256 * 1024, 'x');
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(lines.append(chunk).empty());
        EXPECT_LT(lines.pending.size(), ControlLines::lineLimit);
    }
    EXPECT_EQ(lines.takeOverlong(), 1u);
    EXPECT_TRUE(lines.pending.empty());
    // The tail of the dropped line is skipped up to its feed, and normal cutting resumes with the
    // next line.
    EXPECT_EQ(lines.append("still the long one\n{\"id\":3}\n"), std::vector<std::string>{"{\"id\":3}"});
    // Taking the count also resets it, and the skipped tail isn't counted a second time.
    EXPECT_EQ(lines.takeOverlong(), 0u);
    // A whole long line in one chunk, feed and all, goes the same way.
    EXPECT_EQ(lines.append(std::string(ControlLines::lineLimit, 'y') + "\nnext\n"),
              std::vector<std::string>{"next"});
    // A line of exactly lineLimit bytes is already overlong; one byte less is the longest that is
    // accepted.
    EXPECT_EQ(lines.takeOverlong(), 1u);
    // Just under the limit is a line.
    EXPECT_EQ(lines.append(std::string(ControlLines::lineLimit - 1, 'z') + "\n").size(), 1u);
}

TEST(AppControlWriteTest, ReplacesWholeAndLeavesNoTemporary) {
    ScratchDir dir;
    const fs::path target = dir.path / "7.json";
    AppControl::writeReplacing("old", target);
    AppControl::writeReplacing("{\"new\":true}", target);
    EXPECT_EQ(fileText(target), "{\"new\":true}");
    // The target must be the sole entry, so the temporary beside it is gone after two writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
    // Mode 0600: the owner may read and write, and nobody else has access.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A missing parent directory is an error and isn't created on the way.
    EXPECT_THROW(AppControl::writeReplacing("x", dir.path / "missing" / "a.json"), std::system_error);
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

TEST(AppControlWriteTest, PlantedTemporaryIsRefusedAndKept) {
    ScratchDir dir;
    const fs::path target = dir.path / "a.json";
    // Must match the name writeReplacing builds for its temporary: a dot, the target's file name,
    // the process id and .tmp, in the target's directory. With pid 812 that is .a.json.812.tmp.
    const fs::path planted = dir.path / (".a.json." + std::to_string(::getpid()) + ".tmp");
    // The link dangles on purpose: an open that followed it would create "elsewhere", which is
    // what the checks below rule out.
    fs::create_symlink(dir.path / "elsewhere", planted);
    EXPECT_THROW(AppControl::writeReplacing("x", target), std::system_error);
    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_FALSE(fs::exists(dir.path / "elsewhere"));
    EXPECT_FALSE(fs::exists(target));
    fs::remove(planted);
    { std::ofstream(planted) << "someone else's"; }
    // The stream closed at the end of its block, so the text is on disk by now. A regular file
    // under the temporary's name is refused like the link, and keeps its content.
    EXPECT_THROW(AppControl::writeReplacing("x", target), std::system_error);
    EXPECT_EQ(fileText(planted), "someone else's");
}

TEST(AppControlRecordsTest, ReadyAndAnswerForms) {
    const ControlReady ready{true, 812, 4194309, 1, ""};
    const std::string text = AppControl::encoded(ready);
    // Keys come out sorted and without spaces, and the scale is a floating-point number, so 1 is
    // written as 1.0.
    EXPECT_EQ(text, R"({"error":"","ok":true,"pid":812,"scale":1.0,"window_number":4194309})");
    EXPECT_EQ(ControlReady::read(text), ready);
    EXPECT_THROW(ControlReady::read(R"({"error":"","ok":true,"pid":1,"scale":1})"), ControlError);
    try {
        // A string isn't converted to a boolean, and the error has to quote the offending key.
        ControlReady::read(R"({"error":"","ok":"yes","pid":1,"scale":1,"window_number":0})");
        ADD_FAILURE();
    } catch (const ControlError& e) {
        EXPECT_NE(std::string(e.what()).find("\"ok\""), std::string::npos) << e.what();
    }

    ControlAnswer answer{7, false, "no element a/b is on screen", {}, JSONValue()};
    const std::string written = AppControl::encoded(answer);
    EXPECT_EQ(written,
              R"({"error":"no element a/b is on screen","files":[],"id":7,"ok":false,"result":null})");
    EXPECT_EQ(ControlAnswer::read(written), answer);
    answer.files = {"/tmp/ctl/out/7.png"};
    // Keys are sorted at each depth, whatever order they were given in: b before a goes in, a
    // before b comes out, and likewise y before z inside a.
    answer.result = ControlAnswer::resultOf(nlohmann::json{{"b", 1}, {"a", {{"z", 2.5}, {"y", "w/x"}}}});
    EXPECT_EQ(AppControl::encoded(answer.result.node()), R"({"a":{"y":"w/x","z":2.5},"b":1})");
    EXPECT_EQ(ControlAnswer::read(AppControl::encoded(answer)), answer);
    // Each text lacks one key: error, files, then result. A null result is accepted, as the round
    // trip above shows, but an absent one is not.
    for (const char* missing :
         {R"({"files":[],"id":1,"ok":true,"result":null})", R"({"error":"","id":1,"ok":true,"result":null})",
          R"({"error":"","files":[],"id":1,"ok":true})"}) {
        EXPECT_THROW(ControlAnswer::read(missing), ControlError) << missing;
    }

    EXPECT_EQ(ControlAnswer::path(7), "out/7.json");
    EXPECT_EQ(ControlAnswer::path(-3), "out/-3.json");
    // JSON has no NaN, and nlohmann's own dump would quietly write null for it; encoded refuses
    // instead. Bytes that aren't UTF-8 end in the same error type.
    EXPECT_THROW(AppControl::encoded(nlohmann::json{{"scale", std::nan("")}}), ControlError);
    EXPECT_THROW(AppControl::encoded(nlohmann::json("\xff")), ControlError);
}

TEST(AppControlRecordsTest, PythonReadsTheWrittenKeyOrder) {
    // The shell returns a nonzero status when it can't find python3, which skips the test instead
    // of failing it.
    if (std::system("python3 -c '' 2>/dev/null") != 0) {
        GTEST_SKIP() << "python3 is missing";
    }
    ScratchDir dir;
    const fs::path ready = dir.path / "ready.json";
    AppControl::writeReplacing(AppControl::encoded(ControlReady{false, 1, 0, 2, "why"}), ready);
    EXPECT_EQ(pythonKeys(ready, "list(d)"), "['error', 'ok', 'pid', 'scale', 'window_number']\n");

    ShotRegions regions;
    regions.windowNumber = 5;
    // Filled with spectrum first, so that finding inspector first in the file shows sorting and
    // not insertion order. Python's dict keeps the order it read.
    regions.regions[ShotRegion::spectrum] = {0, 40, 900, 300};
    regions.regions[ShotRegion::inspector] = {1000, 40, 360, 700};
    const fs::path file = dir.path / "regions.json";
    regions.write(file);
    EXPECT_EQ(
        pythonKeys(file, "list(d), list(d[\"regions\"]), list(d[\"regions\"][\"spectrum\"])"),
        "['regions', 'scale', 'window_number'] ['inspector', 'spectrum'] ['height', 'width', 'x', 'y']\n");
    // The regions file is indented by two spaces per level, unlike the one-line records.
    EXPECT_NE(fileText(file).find("\n  \"regions\": {\n    \"inspector\": {"), std::string::npos)
        << fileText(file);
}

} // namespace
} // namespace corvane::app
