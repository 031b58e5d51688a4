#include "CorvaneServer/Decoders/NotificationDelivery.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CorvaneServer/Decoders/NotificationProcess.hpp"
#include "CorvaneServer/Decoders/NotificationText.hpp"
#include "CorvaneServer/Decoders/Webhook.hpp"
#include "CorvaneServer/Recording/tests/RefusedThreads.hpp"
#include "EngineCore/Logging.hpp"
#include "TempDir.hpp"
#include "common/ThreadStart.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::stop_token kNoStop;

v1::DecodeRecord positionRecord(std::string id = "rec_1") {
    v1::DecodeRecord r;
    r.set_record_id(std::move(id));
    r.set_protocol("aprs");
    r.set_device_id("N0CALL-9");
    r.set_kind("position");
    r.set_job_id("job_1");
    r.set_seq(7);
    r.set_rssi_dbfs(std::nan(""));
    return r;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// The notifier's warnings, in order.
std::vector<std::string> warnings(const engine::ScopedLogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& line : capture.lines()) {
        if (line.logger == "corvane.decoders.notify" && line.level >= spdlog::level::warn) {
            out.push_back(line.message);
        }
    }
    return out;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// ---- webhook ----

// A port of 127.0.0.1 that was free a moment ago: nothing listens there.
int unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    return ntohs(address.sin_port);
}

class WebhookTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.Post("/ok", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            response.status = 204;
        });
        server_.Post("/fail",
                     [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
        server_.Post("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/ok");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    void TearDown() override {
        server_.stop();
        thread_.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::size_t okRequests() {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<httplib::Request> requests_;
    // Lets a slow handler answer; a member, as the handler may still be polling it after the test
    // body returns, until TearDown stops the server.
    std::atomic<bool> release_{false};
};

TEST_F(WebhookTest, PostsTheRecordAsJsonAndLogsOnlyTheOriginOfFailures) {
    const int deadPort = unusedPort();
    const std::string origin = base();
    struct Case {
        std::string url;
        std::vector<std::string> expected; // warnings, as prefixes
        std::size_t okRequests;
    };
    const std::vector<Case> cases{
        {base() + "/ok?token=SECRET", {}, 1},
        {base() + "/fail?token=SECRET", {"webhook " + origin + " answered 500 for rec_1"}, 0},
        // Not followed: /ok would count a request.
        {base() + "/moved?token=SECRET", {"webhook " + origin + " answered 302 for rec_1"}, 0},
        {"ftp://127.0.0.1:" + std::to_string(port_) + "/ok?token=SECRET",
         {"webhook target is not an http(s) URL: ftp://127.0.0.1:" + std::to_string(port_)},
         0},
        {"127.0.0.1:" + std::to_string(port_) + "/ok?token=SECRET",
         {"webhook target is not an http(s) URL: 127.0.0.1:" + std::to_string(port_)},
         0},
        {"http://user:SECRET@127.0.0.1:" + std::to_string(deadPort) + "/ok?token=SECRET",
         {"webhook http://127.0.0.1:" + std::to_string(deadPort) + " failed for rec_1: "},
         0},
    };
    DefaultNotificationDelivery delivery;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        {
            std::lock_guard lock(mutex_);
            requests_.clear();
        }
        engine::ScopedLogCapture capture(spdlog::level::warn);
        delivery.webhook(positionRecord(), c.url, kNoStop);
        const auto logged = warnings(capture);
        ASSERT_EQ(logged.size(), c.expected.size());
        for (std::size_t i = 0; i < logged.size(); ++i) {
            EXPECT_EQ(logged[i].rfind(c.expected[i], 0), 0u) << logged[i];
            EXPECT_EQ(logged[i].find("SECRET"), std::string::npos) << logged[i];
            EXPECT_EQ(logged[i].find("/ok"), std::string::npos) << logged[i];
        }
        EXPECT_EQ(okRequests(), c.okRequests);
    }

    // The one delivered request: a JSON POST of the record in protobuf's default JSON form.
    delivery.webhook(positionRecord(), base() + "/ok", kNoStop);
    std::lock_guard lock(mutex_);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].get_header_value("Content-Type"), "application/json");
    EXPECT_NE(requests_[0].body.find("\"recordId\":\"rec_1\""), std::string::npos) << requests_[0].body;
    EXPECT_NE(requests_[0].body.find("\"seq\":\"7\""), std::string::npos) << requests_[0].body;
    EXPECT_NE(requests_[0].body.find("\"rssiDbfs\":\"NaN\""), std::string::npos) << requests_[0].body;
    v1::DecodeRecord parsed;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(requests_[0].body, &parsed).ok());
    EXPECT_EQ(parsed.record_id(), "rec_1");
    EXPECT_EQ(parsed.seq(), 7u);
}

TEST_F(WebhookTest, AStopCutsASlowAnswerShortWithoutALogLine) {
    // The answer would come only after the bound below, and a request that ran on to it, or to the
    // stall limit, would end in a warning: no warning says the stop cut it short.
    server_.Post("/slow", [this](const httplib::Request&, httplib::Response& response) {
        waitUntil([this] { return release_.load(); }, 120s);
        response.status = 500;
    });
    DefaultNotificationDelivery delivery;
    std::stop_source stop;
    engine::ScopedLogCapture capture(spdlog::level::warn);
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    const auto started = Clock::now();
    delivery.webhook(positionRecord(), base() + "/slow", stop.get_token());
    EXPECT_LT(Clock::now() - started, 60s);
    release_ = true;
    stopper.join();
    EXPECT_TRUE(warnings(capture).empty());
}

TEST(WebhookOrigin, KeepsSchemeHostAndPortOnly) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://hooks.example.com/services/T0/B0/SECRET", "https://hooks.example.com"},
        {"http://user:pw@10.0.0.1:8080/x?token=SECRET#f", "http://10.0.0.1:8080"},
        {"HTTP://example.com?token=SECRET", "http://example.com"},
        {"http://[::1]:9/x", "http://[::1]:9"},
        {"no scheme/x?token=SECRET", "no scheme"},
        {"weird://us@er@host name/x", "weird://host name"},
        {"ftp:/x?token=SECRET://y", "ftp://x"},
        {"a b:/x?token=SECRET://y", "a b:"},
    };
    for (const auto& [url, origin] : cases) {
        EXPECT_EQ(webhookOrigin(url), origin) << url;
    }
}

// ---- shell hook ----

TEST(ShellHook, LogsAnExitStatusOtherThanZeroWithinTheWait) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"exit 3", {"shell hook exited 3 for rec_1"}},
        {"exit 0", {}},
        {"kill -TERM $$", {"shell hook exited 143 for rec_1"}},
        // A hook that never reads its input still runs; the lost JSON is no error.
        {"exec 0<&-; exit 0", {}},
    };
    DefaultNotificationDelivery delivery;
    for (const auto& [command, expected] : cases) {
        engine::ScopedLogCapture capture(spdlog::level::warn);
        EXPECT_TRUE(delivery.shell(positionRecord(), command, kNoStop));
        EXPECT_EQ(warnings(capture), expected) << command;
    }
}

TEST(ShellHook, GetsTheFourVariablesTheJsonAndACleanStart) {
    corvane::testing::TempDir dir("corv-hook");
    ScopedEnv inherited("CORVANE_KIND", "inherited");
    // A descriptor the daemon left inheritable and a signal it blocks must not reach the hook.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &old);

    v1::DecodeRecord r = positionRecord();
    r.set_device_id(std::string("N0\0CALL-9", 9));
    r.set_raw(std::string(200'000, 'x')); // more than a pipe holds
    const std::string out = dir.path();
    DefaultNotificationDelivery delivery;
    EXPECT_TRUE(delivery.shell(
        r,
        // The mask is read by the shell's own builtins first: the shell
        // blocks every signal for a moment around each fork it makes.
        "while read -r k v; do [ \"$k\" = SigBlk: ] && printf 'SigBlk:\\t%s\\n' \"$v\" > '" + out +
            "/mask'; done < /proc/$$/status; cat > '" + out + "/in.json'; env | grep '^CORVANE_' | sort > '" +
            out + "/env'; ls /proc/$$/fd > '" + out + "/fds'",
        kNoStop));
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(leaked);

    // The record's four, over the inherited one; any other CORVANE_ variable of the daemon's own
    // environment (a test runner's, say) passes through as it is.
    std::vector<std::string> expected{"CORVANE_DEVICE_ID=N0CALL-9", "CORVANE_KIND=position",
                                      "CORVANE_PROTOCOL=aprs", "CORVANE_RECORD_ID=rec_1"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name.starts_with("CORVANE_") && name != "CORVANE_DEVICE_ID" && name != "CORVANE_KIND" &&
            name != "CORVANE_PROTOCOL" && name != "CORVANE_RECORD_ID")
            expected.push_back(entry);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got = lines(readFile(out + "/env"));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    v1::DecodeRecord parsed;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(readFile(out + "/in.json"), &parsed).ok());
    r.set_rssi_dbfs(0); // NaN never equals itself
    parsed.set_rssi_dbfs(0);
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(parsed, r));
    for (const auto& fd : lines(readFile(out + "/fds"))) {
        EXPECT_NE(std::stoi(fd), leaked) << "the daemon's descriptor reached the hook";
    }
    EXPECT_EQ(readFile(out + "/mask"), "SigBlk:\t0000000000000000\n");
}

// A hook whose environment cannot be made (no memory for it) is not started: that one record's hook
// is logged as not started, and the call returns as any failed launch does.
TEST(ShellHook, AHookWhoseEnvironmentCannotBeMadeIsLoggedAsNotStarted) {
    corvane::testing::TempDir dir("corv-hook");
    const std::string ran = dir.path() + "/ran";
    DefaultNotificationDelivery delivery(DefaultNotificationDelivery::kDefaultWait,
                                         []() -> std::vector<std::string> { throw std::bad_alloc(); });
    engine::ScopedLogCapture capture(spdlog::level::warn);
    bool started = false;
    EXPECT_NO_THROW(started = delivery.shell(positionRecord(), "touch '" + ran + "'", kNoStop));
    EXPECT_TRUE(started) << "counted as a drop, as if too many hooks ran";
    EXPECT_EQ(warnings(capture),
              std::vector<std::string>{"shell hook could not start (touch '" + ran + "'): std::bad_alloc"});
    EXPECT_FALSE(std::filesystem::exists(ran));
    EXPECT_EQ(delivery.lateHooks(), 0);
}

char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '\0' : text[close + 2];
}

TEST(ShellHook, AHookOutlivingItsWaitIsNeitherKilledNorLeftAZombie) {
    corvane::testing::TempDir dir("corv-hook");
    const std::string pidFile = dir.path() + "/pid";
    DefaultNotificationDelivery delivery(300ms);
    engine::ScopedLogCapture capture(spdlog::level::warn);
    // The hook runs until the test lets it go (or for two minutes): a wait for its end would outlast
    // the bound below, and it is still counted late when the wait has returned.
    const std::string released = dir.path() + "/released";
    const auto started = Clock::now();
    EXPECT_TRUE(delivery.shell(positionRecord(),
                               "echo $$ > '" + pidFile + "'; i=0; while [ ! -e '" + released +
                                   "' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done; exit 3",
                               kNoStop));
    EXPECT_LT(Clock::now() - started, 60s);
    EXPECT_EQ(delivery.lateHooks(), 1);
    ASSERT_TRUE(waitUntil([&] { return !readFile(pidFile).empty(); }));
    const pid_t pid = std::stoi(readFile(pidFile));
    const char state = processState(pid);
    EXPECT_TRUE(state == 'S' || state == 'R') << "state " << state;

    // Exits of its own accord once let go, and is reaped: no process, not even a zombie, remains.
    std::ofstream(released).put('\n');
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return delivery.lateHooks() == 0; }));
    EXPECT_TRUE(warnings(capture).empty()); // its status 3 came after the wait
}

// With no thread to spare for the reaper (the thread limit, or no memory for the thread's state),
// the child is waited for where it is let go, handed off or dropped with its owner, and the daemon
// goes on.
TEST(ShellHook, AChildLetGoWithNoThreadToSpareIsReapedOnTheSpot) {
    struct Refusal {
        const char* name;
        std::function<void()> refuse;
    };
    const std::vector<Refusal> refusals{
        {"at the thread limit", [] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); }},
        {"without memory for the thread", [] { throw std::bad_alloc(); }},
    };
    for (const auto& refusal : refusals) {
        for (const bool handedOff : {true, false}) {
            SCOPED_TRACE(std::string(refusal.name) + (handedOff ? ", handed off" : ", dropped"));
            int asked = 0;
            const engine::ThreadStart refusing = [&](std::function<void()>) -> std::thread {
                ++asked;
                refusal.refuse();
                return {};
            };
            bool reaped = false;
            pid_t pid = -1;
            {
                NotificationProcess child(
                    NotificationProcess::Launch{
                        .program = "/bin/sh",
                        .argv = {"/bin/sh", "-c", "exit 3"},
                        .environment = std::nullopt,
                        .searchPath = false,
                        .withInput = false,
                    },
                    refusing);
                pid = child.pid();
                if (handedOff) {
                    EXPECT_NO_THROW(child.handOff([&] { reaped = true; }));
                    EXPECT_TRUE(reaped) << "not reaped by the time the hand-off returned";
                }
            }
            EXPECT_EQ(asked, 1);
            errno = 0;
            EXPECT_NE(::kill(pid, 0), 0) << "still running, or left a zombie";
            EXPECT_EQ(errno, ESRCH);
        }
    }
}

// With no thread for the reaper, a hook that never ends is waited for only up to its reap limit and
// then killed and reaped, so the caller that let it go (a job's notifier) goes on.
TEST(ShellHook, AHookThatNeverEndsWithNoReaperIsKilledAtItsLimit) {
    for (const bool handedOff : {true, false}) {
        SCOPED_TRACE(handedOff ? "handed off" : "dropped");
        auto child = std::make_shared<NotificationProcess>(
            NotificationProcess::Launch{
                .program = "/bin/sh",
                .argv = {"/bin/sh", "-c", "exec sleep 600"},
                .environment = std::nullopt,
                .searchPath = false,
                .withInput = false,
                .reapLimit = 200ms,
            },
            testing::refusingThreads());
        const pid_t pid = child->pid();
        auto reaped = std::make_shared<std::atomic<bool>>(false);
        const bool returned = testing::returnsWithin(
            [child = std::move(child), handedOff, reaped]() mutable {
                if (handedOff)
                    child->handOff([reaped] { reaped->store(true); });
                child.reset();
            },
            20s);
        EXPECT_TRUE(returned) << "the hook's reap waits for good";
        if (!returned) {
            ::kill(pid, SIGKILL);
            continue;
        }
        EXPECT_EQ(reaped->load(), handedOff);
        errno = 0;
        EXPECT_NE(::kill(pid, 0), 0) << "still running, or left a zombie";
        EXPECT_EQ(errno, ESRCH);
    }
}

TEST(ShellHook, PastEightLateHooksNewOnesAreNotStarted) {
    corvane::testing::TempDir dir("corv-hook");
    DefaultNotificationDelivery delivery(50ms);
    for (int i = 0; i < DefaultNotificationDelivery::kMaxLateHooks; ++i) {
        EXPECT_TRUE(delivery.shell(positionRecord(), "sleep 1.5", kNoStop));
    }
    EXPECT_EQ(delivery.lateHooks(), 8);
    EXPECT_FALSE(delivery.shell(positionRecord(), "touch '" + dir.path() + "/ran'", kNoStop));
    EXPECT_TRUE(waitUntil([&] { return delivery.lateHooks() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/ran"));
    EXPECT_TRUE(delivery.shell(positionRecord(), "touch '" + dir.path() + "/ran'", kNoStop));
    // On a loaded machine even a touch may outlast the 50 ms wait.
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(dir.path() + "/ran"); }));
}

// ---- desktop notification ----

TEST(DesktopNotification, RunsNotifySendWithTitleAndEscapedBodyAfterDoubleDash) {
    corvane::testing::TempDir dir("corv-notify");
    const std::string fake = dir.path() + "/notify-send";
    {
        std::ofstream script(fake);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$CORVANE_FAKE_ARGV\"\n"
               << "echo end >> \"$CORVANE_FAKE_ARGV\"\n";
    }
    ::chmod(fake.c_str(), 0755);
    ScopedEnv path("PATH", dir.path() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""));
    ScopedEnv argv("CORVANE_FAKE_ARGV", dir.path() + "/argv");

    struct Case {
        std::string protocol, device, kind;
        std::vector<std::string> argv;
    };
    const std::vector<Case> cases{
        {"aprs", "N0CALL-9", "position", {"--", "Corvane: aprs", "N0CALL-9 position"}},
        {"same", "", "a<b>&\"c\\", {"--", "Corvane: same", "a&lt;b&gt;&amp;\"c\\"}},
        {"", "-rf", "", {"--", "Corvane", "-rf"}},
        {"ais", "", "", {"--", "Corvane: ais", "rec_1"}},
    };
    DefaultNotificationDelivery delivery;
    for (const auto& c : cases) {
        std::filesystem::remove(dir.path() + "/argv");
        v1::DecodeRecord r = positionRecord();
        r.set_protocol(c.protocol);
        r.set_device_id(c.device);
        r.set_kind(c.kind);
        engine::ScopedLogCapture capture(spdlog::level::warn);
        delivery.desktop(r, kNoStop);
        auto expected = c.argv;
        expected.push_back("end"); // the fake's end marker: it had finished when desktop() returned
        EXPECT_EQ(lines(readFile(dir.path() + "/argv")), expected) << c.kind;
        EXPECT_TRUE(warnings(capture).empty());
    }
}

TEST(DesktopNotification, LogsWhenNotifySendCannotStart) {
    corvane::testing::TempDir dir("corv-notify");
    ScopedEnv path("PATH", dir.path());
    DefaultNotificationDelivery delivery;
    engine::ScopedLogCapture capture(spdlog::level::warn);
    delivery.desktop(positionRecord(), kNoStop);
    EXPECT_EQ(warnings(capture), std::vector<std::string>{
                                     "notify-send notification failed for rec_1: No such file or directory"});
}

} // namespace
} // namespace corvane::server
