/*
 * Drives DaemonCommand with argument lists as a shell would pass them, and checks the exit status,
 * the resulting configuration and how options and environment variables combine. A test calls
 * parse() first, where nullopt means the daemon may go on and a number is the exit status, and
 * asks for configuration() after an accepted parse. ScopedEnvironment fixes a variable for one
 * scope, so that what the caller's shell exports does not decide the result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneDaemon/DaemonCommand.hpp"
#include "CorvaneServer/DaemonPaths.hpp"
#include "EngineCore/EngineError.hpp"
#include "common/Version.hpp"

namespace corvane::daemon {
namespace {

// Sets or clears one variable for the test's length.
class ScopedEnvironment {
public:
    // A null value clears the variable, which is not the same as setting it to "". The old value
    // is copied first, since the pointer from getenv may not outlive the change.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        // An empty old_ means the variable did not exist, so it is removed again and not left
        // behind as an empty one.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Adds the program name as argv[0]. The arguments are taken by value, so the strings behind argv
// stay alive for the whole call.
std::optional<int> parse(DaemonCommand& command, std::vector<std::string> args) {
    args.insert(args.begin(), "corvaned");
    // Filled after the insert, which may move the strings and would leave earlier pointers
    // dangling.
    std::vector<const char*> argv;
    for (const auto& arg : args)
        argv.push_back(arg.c_str());
    return command.parse(static_cast<int>(argv.size()), argv.data());
}

DaemonConfig configure(std::vector<std::string> args) {
    DaemonCommand command;
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_EQ(parse(command, std::move(args)), std::nullopt);
    return command.configuration();
}

// Status 64 stands for refused arguments and 0 for --help and --version, which finish without
// starting the daemon; nullopt lets the start go on.
TEST(DaemonCommand, ParseOutcomes) {
    struct Case {
        std::vector<std::string> args;
        std::optional<int> status;
    };
    // Several pairs sit on either side of a limit: --recordings-cap refuses 0 and takes 1, and
    // --unread-stream-ms takes 1 to 86400000, which is 24 hours, but not 86400001. The --store-cap
    // value 18446744073709551615 is the largest 64-bit unsigned number. "FILE" is refused because
    // the option, unlike CORVANE_SECRETS, is case-sensitive.
    const std::vector<Case> cases = {
        {{"--bogus"}, 64},
        {{"--socket"}, 64},
        {{"--poll-ms", "often"}, 64},
        {{"--store-cap", "-1"}, 64},
        {{"--store-age", "-1"}, 64},
        {{"--recordings-cap", "0"}, 64},
        {{"--recordings-cap", "1"}, std::nullopt},
        {{"--file-scan-dwell", "x"}, 64},
        {{"--file-speed", "0"}, 64},
        {{"--file-speed", "-2"}, 64},
        {{"--file-speed", "fast"}, 64},
        {{"--file-speed", "0.5"}, std::nullopt},
        {{"--unread-stream-ms", "0"}, 64},
        {{"--unread-stream-ms", "-1"}, 64},
        {{"--unread-stream-ms", "86400001"}, 64},
        {{"--unread-stream-ms", "soon"}, 64},
        {{"--unread-stream-ms", "1"}, std::nullopt},
        {{"--unread-stream-ms", "86400000"}, std::nullopt},
        {{"--secrets", "x"}, 64},
        {{"--secrets", "FILE"}, 64},
        {{"-s", "x"}, 64},
        {{"-h"}, 64},
        {{"--rtltcp", "a:1", "b:2"}, 64}, // one value per option
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{"--secrets", "keychain", "--poll-ms", "-5", "--store-cap", "18446744073709551615"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // A new command for each case, so no option value carries over from the one before.
        DaemonCommand command;
        EXPECT_EQ(parse(command, c.args), c.status);
    }
}

// The help of --decoders names the directory the search path really ends in.
TEST(DaemonCommand, DecodersHelpNamesTheDirectorySearchedLast) {
    ::testing::internal::CaptureStdout();
    DaemonCommand command;
    EXPECT_EQ(parse(command, {"--help"}), 0);
    const std::string help = ::testing::internal::GetCapturedStdout();
    // The last directory follows from where the executable lies: /opt/corvane/bin/corvaned leads
    // to libexec/corvane/decoders under /opt/corvane.
    const auto last = server::decoderSearchPath({}, std::string("/opt/corvane/bin/corvaned")).back();
    EXPECT_EQ(last, "/opt/corvane/libexec/corvane/decoders");
    const auto option = help.find("--decoders");
    ASSERT_NE(option, std::string::npos);
    // The next option starts on a new line with two spaces and a dash. If --decoders were the last
    // one, find would give npos and substr would simply run to the end of the help.
    const auto next = help.find("\n  -", option);
    const std::string text = help.substr(option, next - option);
    // Only the part below the install prefix is looked for, as the prefix differs between
    // installations.
    EXPECT_NE(text.find("libexec/corvane/decoders"), std::string::npos) << text;
}

TEST(DaemonCommand, Defaults) {
    // An inherited list would add endpoints and break the check that rtltcp is empty.
    ScopedEnvironment rtltcp("CORVANE_RTLTCP", nullptr);
    const DaemonConfig config = configure({"--socket", "/tmp/x/d.sock"});
    EXPECT_EQ(config.version, corvane::common::versionStamp());
    EXPECT_EQ(config.pollMs, 1000);
    EXPECT_TRUE(config.enumerateHardware);
    // In nanoseconds, so 5 s.
    EXPECT_EQ(config.presenceGraceNs, 5'000'000'000ULL);
    // 2 GiB, that is 2 x 1024 x 1024 x 1024 bytes; the recordings cap below is ten times that, 20
    // GiB.
    EXPECT_EQ(config.storeCapBytes, 2'147'483'648ULL);
    EXPECT_EQ(config.storeAgeDays, 90u);
    EXPECT_EQ(config.recordingsCapBytes, 21'474'836'480ULL);
    EXPECT_EQ(config.recordingsAgeDays, 0u);
    // These three stay unset when no option names them, which the configuration keeps apart from a
    // chosen value.
    EXPECT_FALSE(config.secrets);
    EXPECT_FALSE(config.registryPersistPath);
    EXPECT_FALSE(config.devicesPath);
    EXPECT_TRUE(config.rtltcp.empty());
    EXPECT_FALSE(config.decoderSearchPath.empty());
    EXPECT_EQ(config.fileSpeed, 1.0);
    EXPECT_EQ(config.unreadStreamMs, 10'000u);
}

// Store and recordings get different caps and ages, 10 and 3 against 20 and 4, so swapped fields
// would show. Where the Defaults test names a value for one of these options, the value here
// differs from it, so an ignored option would show too.
TEST(DaemonCommand, OptionsReachTheConfiguration) {
    const DaemonConfig config = configure({"--socket",
                                           "/tmp/x/d.sock",
                                           "--poll-ms",
                                           "250",
                                           "--no-hardware",
                                           "--store",
                                           "/s",
                                           "--store-cap",
                                           "10",
                                           "--store-age",
                                           "3",
                                           "--recordings",
                                           "/r",
                                           "--recordings-cap",
                                           "20",
                                           "--recordings-age",
                                           "4",
                                           "--data",
                                           "/d",
                                           "--secrets",
                                           "file",
                                           "--file-scan-dwell",
                                           "1500",
                                           "--file-speed",
                                           "4"});
    EXPECT_EQ(config.socketPath, "/tmp/x/d.sock");
    EXPECT_EQ(config.pollMs, 250);
    EXPECT_FALSE(config.enumerateHardware);
    EXPECT_EQ(config.storePath, "/s");
    EXPECT_EQ(config.storeCapBytes, 10u);
    EXPECT_EQ(config.storeAgeDays, 3u);
    EXPECT_EQ(config.recordingsPath, "/r");
    EXPECT_EQ(config.recordingsCapBytes, 20u);
    EXPECT_EQ(config.recordingsAgeDays, 4u);
    EXPECT_EQ(config.dataPath, "/d");
    EXPECT_EQ(config.secrets, server::SecretsKind::file);
    EXPECT_EQ(config.fileScanDwellMs, 1500u);
    EXPECT_EQ(config.fileSpeed, 4.0);
}

// Only the option sets the unread-stream delay: a variable of that name inherited from a test or a
// shell, good or bad, changes nothing, and a bad option is refused.
TEST(DaemonCommand, UnreadStreamDelayFromTheOptionOnly) {
    struct Case {
        const char* environment;
        std::vector<std::string> args;
        std::optional<int> status;
        // Compared only when the parse is accepted; the 0 in the refused cases is not looked at.
        std::uint64_t ms;
    };
    const std::vector<Case> cases = {
        {nullptr, {}, std::nullopt, 10'000},
        {"", {}, std::nullopt, 10'000},
        {"250", {}, std::nullopt, 10'000},
        {"0", {}, std::nullopt, 10'000},
        {"a while", {}, std::nullopt, 10'000},
        {"250", {"--unread-stream-ms", "600000"}, std::nullopt, 600'000},
        {"0", {"--unread-stream-ms", "5"}, std::nullopt, 5},
        {nullptr, {"--unread-stream-ms", "0"}, 64, 0},
        {nullptr, {"--unread-stream-ms", "a while"}, 64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " with " +
                     (c.environment ? c.environment : "(unset)"));
        // Lives for one round, so each case starts from the variable as the test found it.
        ScopedEnvironment variable("CORVANE_UNREAD_STREAM_MS", c.environment);
        DaemonCommand command;
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const auto status = parse(command, c.args);
        // Both captures have to end in every round, since GoogleTest allows just one at a time for
        // each stream. Ending them before the checks also keeps failure messages out of the
        // captured text.
        const std::string printed =
            ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        // A refusal must name the option so the user can tell which value was wrong. The
        // configuration is asked for only after an accepted parse.
        if (c.status)
            EXPECT_NE(printed.find("--unread-stream-ms"), std::string::npos) << printed;
        else
            EXPECT_EQ(command.configuration().unreadStreamMs, c.ms);
    }
}

// Without --pidfile the file is corvaned.pid in the socket's directory, made absolute:
// "run/d.sock" gives run/corvaned.pid under the working directory. A path given with --pidfile is
// kept as written, even a relative one.
TEST(DaemonCommand, PidfileRule) {
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::vector<std::string> args;
        std::string pidfile;
    };
    const std::vector<Case> cases = {
        {{"--socket", "/tmp/x/d.sock"}, "/tmp/x/corvaned.pid"},
        {{"--socket", "/tmp/x/d.sock", "--pidfile", "rel/p.pid"}, "rel/p.pid"},
        {{"--socket", "run/d.sock"}, cwd + "/run/corvaned.pid"},
        {{"--socket", "d.sock"}, cwd + "/corvaned.pid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(configure(c.args).pidfile, c.pidfile);
    }
}

TEST(DaemonCommand, EndpointsFromOptionsThenEnvironment) {
    // The space after the comma is deliberate. The endpoint parser does not trim, so the list has
    // to be trimmed when it is split, or the last text would come out as " d:4".
    ScopedEnvironment rtltcp("CORVANE_RTLTCP", "c:3, d:4");
    const DaemonConfig config = configure({"--rtltcp", "a:1", "--rtltcp", "b:2"});
    std::vector<std::string> texts;
    for (const auto& endpoint : config.rtltcp)
        texts.push_back(endpoint.text());
    EXPECT_EQ(texts, (std::vector<std::string>{"a:1", "b:2", "c:3", "d:4"}));
}

TEST(DaemonCommand, InvalidEndpointIsRefusedBeforeTheDaemonIsBuilt) {
    ScopedEnvironment rtltcp("CORVANE_RTLTCP", nullptr);
    DaemonCommand command;
    // parse() accepts any text for --rtltcp; the missing colon is found only when configuration()
    // turns the texts into endpoints.
    ASSERT_EQ(parse(command, {"--rtltcp", "h"}), std::nullopt);
    try {
        command.configuration();
        ADD_FAILURE() << "accepted";
    } catch (const engine::EngineError& error) {
        // The text of the error is its code, then the message, then the target in brackets.
        EXPECT_STREQ(error.what(), "INVALID_ARGUMENT: --rtltcp expects host:port, got \"h\" (h)");
    }
}

// The option wins over the variable. A leading "~" is expanded from HOME in the option, while the
// variable's value is passed on as it stands.
TEST(DaemonCommand, CorvPath) {
    ScopedEnvironment home("HOME", "/home/tester");
    {
        ScopedEnvironment corv("CORVANE_CORV", "~/env/corv");
        EXPECT_EQ(configure({"--corv", "~/bin/corv"}).corvPath, "/home/tester/bin/corv");
        EXPECT_EQ(configure({}).corvPath, "~/env/corv");
    }
    // Declared after the inner block, where the first guard has already put the old value back, so
    // this one saves the real outer value.
    ScopedEnvironment corv("CORVANE_CORV", nullptr);
    EXPECT_EQ(configure({}).corvPath, std::nullopt);
}

// Names match exactly and in lower case. Anything else, such as "DEBUG", "warn" or an empty name,
// falls back to info and is not an error.
TEST(DaemonCommand, LogLevelNames) {
    using engine::LogLevel;
    const std::vector<std::pair<std::string, LogLevel>> cases = {
        {"trace", LogLevel::trace},       {"debug", LogLevel::debug},     {"info", LogLevel::info},
        {"notice", LogLevel::notice},     {"warning", LogLevel::warning}, {"error", LogLevel::error},
        {"critical", LogLevel::critical}, {"DEBUG", LogLevel::info},      {"verbose", LogLevel::info},
        {"warn", LogLevel::info},         {"", LogLevel::info},
    };
    for (const auto& [name, level] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(daemonLogLevel(name), level);
    }
}

} // namespace
} // namespace corvane::daemon
