/*
 * Tests the decisions around the background daemon's systemd unit, and the record of an object
 * that this client holds on the daemon. The DaemonAgent tests feed plain values to static
 * functions: unit status from systemctl's text, what to do at launch, what to offer when the
 * daemon cannot be reached, and whether to restart it after connecting. Only the unit path test
 * touches the disk, in a temporary directory. The HeldObject tests take one object through its
 * states, with times passed in where the verdict depends on them, so no test has to sleep.
 */
#include "CorvaneClient/Link/DaemonAgent.hpp"
#include "CorvaneClient/Link/HeldObject.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace v1 = corvane::v1;
using corvane::app::DaemonAgent;
using corvane::app::Environment;
using corvane::app::HeldObject;
using Status = DaemonAgent::Status;
using Launch = DaemonAgent::Launch;
using After = DaemonAgent::AfterConnect;
using namespace std::chrono_literals;

TEST(DaemonAgentTest, StatusFromSystemctlShow) {
    struct Case {
        const char* output;
        std::optional<Status> expected;
    };
    // The two keys may come in either order and lines may end in a carriage return. A linked unit
    // counts as enabled and a masked one as needing approval. Text without a usable answer, or a
    // state such as static, gives no status rather than a guess.
    const std::vector<Case> cases = {
        {"LoadState=not-found\nUnitFileState=\n", Status::notFound},
        {"LoadState=loaded\nUnitFileState=enabled\n", Status::enabled},
        {"LoadState=loaded\nUnitFileState=linked\n", Status::enabled},
        {"UnitFileState=disabled\nLoadState=loaded\n", Status::notRegistered},
        {"LoadState=masked\nUnitFileState=masked\n", Status::requiresApproval},
        {"LoadState=loaded\r\nUnitFileState=enabled\r\n", Status::enabled},
        {"LoadState=loaded\nUnitFileState=static\n", std::nullopt},
        {"", std::nullopt},
        {"garbage without equals", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DaemonAgent::statusFromShow(c.output), c.expected) << c.output;
    }
}

TEST(DaemonAgentTest, Launch) {
    struct Case {
        const char* name;
        Environment env;
        Status status;
        // Whether the unit that sourceBuildUnit names is there; bundled says the same of the unit
        // shipped with the app.
        bool source;
        bool bundled;
        Launch expected;
    };
    const Environment none;
    const Environment socket{{"CORVANE_SOCKET", "/tmp/x.sock"}};
    const Environment emptySocket{{"CORVANE_SOCKET", ""}};
    // The rows show which input wins. A socket in the environment means connect, even where the
    // status and the shipped unit alone would lead to registering. A source unit that is present
    // does the same, so the shipped one is not registered over it.
    const std::vector<Case> cases = {
        {"a socket of its own", socket, Status::notRegistered, false, true, Launch::connect},
        {"an empty socket counts as unset", emptySocket, Status::notRegistered, false, true,
         Launch::registerUnit},
        {"enabled", none, Status::enabled, false, true, Launch::connect},
        {"masked", none, Status::requiresApproval, false, true, Launch::askForApproval},
        {"not registered, corv's unit present", none, Status::notRegistered, true, true, Launch::connect},
        {"not found, no shipped unit", none, Status::notFound, false, false, Launch::connect},
        {"not found, shipped unit", none, Status::notFound, false, true, Launch::registerUnit},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DaemonAgent::launch(c.env, c.status, c.source, c.bundled), c.expected) << c.name;
    }
}

TEST(DaemonAgentTest, UnreachableByStatus) {
    using U = DaemonAgent::Unreachable;
    EXPECT_EQ(DaemonAgent::unreachable(Status::notRegistered), U::startByHand);
    EXPECT_EQ(DaemonAgent::unreachable(Status::enabled), U::restartEngine);
    EXPECT_EQ(DaemonAgent::unreachable(Status::requiresApproval), U::openLoginItems);
    EXPECT_EQ(DaemonAgent::unreachable(Status::notFound), U::startByHand);
    // An unknown status is treated like a unit that is not registered: the user is told to start
    // the daemon by hand.
    EXPECT_EQ(DaemonAgent::unreachable(std::nullopt), U::startByHand);
}

TEST(DaemonAgentTest, AfterConnect) {
    struct Case {
        const char* name;
        // The daemon's version and build in one string, joined by a plus. Only the first plus
        // splits it, so "1.2.0+45+7" is version 1.2.0 with build "45+7".
        std::string daemon;
        std::optional<std::string> version;
        std::optional<std::string> build;
        bool owns;
        int jobs;
        bool restarted;
        After expected;
    };
    // A differing build leads to a restart only if the agent is ours, no restart was made yet and
    // our own version is known. Running jobs turn the restart into a question. A daemon that
    // reports no build is compared by version alone.
    const std::vector<Case> cases = {
        {"same version and build", "1.2.0+45", "1.2.0", "45", true, 0, false, After::nothing},
        {"another build", "1.2.0+45", "1.2.0", "46", true, 0, false, After::restartNow},
        {"no build of our own", "1.2.0+45", "1.2.0", std::nullopt, true, 0, false, After::restartNow},
        {"an empty build", "1.2.0+45", "1.2.0", "", true, 0, false, After::restartNow},
        {"a version alone, whatever the build", "1.2.0", "1.2.0", "99", true, 0, false, After::nothing},
        {"the first plus splits", "1.2.0+45+7", "1.2.0", "45+7", true, 0, false, After::nothing},
        {"no daemon version, no job", "", "1.2.0", "45", true, 0, false, After::restartNow},
        {"no daemon version, a job", "", "1.2.0", "45", true, 1, false, After::askToRestart},
        {"another version with a job", "1.1.0", "1.2.0", "45", true, 2, false, After::askToRestart},
        {"not our agent", "1.1.0", "1.2.0", "45", false, 0, false, After::nothing},
        {"restarted once already", "1.1.0", "1.2.0", "45", true, 0, true, After::nothing},
        {"no version of our own", "1.1.0", std::nullopt, "45", true, 0, false, After::nothing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DaemonAgent::afterConnect(c.daemon, c.version, c.build, c.owns, c.jobs, c.restarted),
                  c.expected)
            << c.name;
    }
    // Two empty versions do not count as the same build, so an unnamed daemon cannot pass for a
    // match.
    EXPECT_FALSE(DaemonAgent::sameBuild("", "", std::nullopt));
}

TEST(DaemonAgentTest, RunningJobs) {
    std::vector<v1::Job> jobs;
    for (auto s :
         {v1::RUNNING, v1::DEGRADED, v1::COMPLETED, v1::CANCELLED, v1::FAILED, v1::JOB_STATE_UNSPECIFIED}) {
        v1::Job j;
        j.set_state(s);
        jobs.push_back(j);
    }
    // One job was made in each of six states, and two of them count as running.
    EXPECT_EQ(DaemonAgent::runningJobs(jobs), 2);
}

TEST(DaemonAgentTest, UnitPaths) {
    corvane::testing::TempDir dir;
    const std::string config = dir.path() + "/config";
    const Environment env{{"XDG_CONFIG_HOME", config}, {"HOME", dir.path()}};
    EXPECT_EQ(DaemonAgent::sourceBuildUnit(env), config + "/systemd/user/com.quenlo.daemon.service");
    // The XDG base directory rules say that a relative path is to be ignored, so the default below
    // HOME is used.
    EXPECT_EQ(DaemonAgent::sourceBuildUnit({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/h"}}),
              "/h/.config/systemd/user/com.quenlo.daemon.service");
    // The parts are joined as text and the ".." stays in the path; the expected string is not
    // normalised.
    EXPECT_EQ(DaemonAgent::bundledUnit("/opt/corvane/bin"),
              "/opt/corvane/bin/../lib/systemd/user/com.quenlo.daemon.service");

    std::filesystem::create_directories(config + "/systemd/user");
    const std::string unit = DaemonAgent::sourceBuildUnit(env);
    // The directory exists by now but holds no unit, which is not enough.
    EXPECT_FALSE(DaemonAgent::sourceBuildUnitExists(env));
    // A link there is not corv's unit; only a regular file counts.
    std::filesystem::create_symlink(dir.path() + "/elsewhere", unit);
    EXPECT_FALSE(DaemonAgent::sourceBuildUnitExists(env));
    // Removes the link itself. Were it left in place, the stream below would write through it and
    // create the file it points to, and the unit's path would still be a link.
    std::filesystem::remove(unit);
    std::ofstream(unit) << "[Unit]\n";
    EXPECT_TRUE(DaemonAgent::sourceBuildUnitExists(env));
}

TEST(HeldObjectTest, Verdicts) {
    using Held = HeldObject<v1::Channel>;
    using V = Held::Verdict;
    // A made-up moment on the clock. The verdicts depend on differences from it, so the limits can
    // be tested to the millisecond.
    const auto t0 = Held::Clock::time_point() + 100s;
    v1::Channel reply;
    reply.set_channel_id("chn_1");
    reply.set_offset_hz(5);

    Held empty;
    // Without an id there is nothing to find, so even a positive sighting leaves the record
    // waiting and unseen.
    EXPECT_EQ(empty.observe(true, t0, 3s), V::waiting);
    EXPECT_FALSE(empty.id.has_value());
    EXPECT_FALSE(empty.seen);

    Held h;
    h.made(reply, "chn_1", t0);
    // The limit is inclusive: at exactly 3 s the object may still arrive, and 1 ms later it counts
    // as never arrived.
    EXPECT_EQ(h.observe(false, t0 + 3s, 3s), V::waiting);
    EXPECT_EQ(h.observe(false, t0 + 3001ms, 3s), V::neverArrived);
    // A late arrival is still accepted after that verdict. It also ends the need for the kept
    // reply, which is dropped.
    EXPECT_EQ(h.observe(true, t0 + 4s, 3s), V::present);
    EXPECT_FALSE(h.pending.has_value());
    // The same absence now reads as lost, because the object has been seen.
    EXPECT_EQ(h.observe(false, t0 + 4s, 3s), V::lost);
    // A broken link forgets the sighting but not the time of making. Absence at 5 s is therefore
    // past the 3 s limit and reads as never arrived instead of lost.
    h.disconnected();
    EXPECT_EQ(h.observe(false, t0 + 5s, 3s), V::neverArrived);
    EXPECT_EQ(h.observe(true, t0 + 5s, 3s), V::present);
    h.drop();
    EXPECT_FALSE(h.id.has_value());
    EXPECT_EQ(h.takenAt, t0);

    Held adopted;
    // An adopted object comes with an id but no reply, so there is nothing to show until the
    // mirror has it; the waiting time applies as usual.
    adopted.adopted("chn_9", t0);
    EXPECT_FALSE(adopted.pending.has_value());
    EXPECT_EQ(adopted.observe(false, t0 + 1s, 3s), V::waiting);
}

TEST(HeldObjectTest, CurrentPrefersTheMirror) {
    using Held = HeldObject<v1::Channel>;
    v1::Channel reply;
    reply.set_offset_hz(5);
    v1::Channel mirrored;
    mirrored.set_offset_hz(7);
    Held h;
    h.made(reply, "chn_1", Held::Clock::now());
    auto none = [](const std::string&) { return std::optional<v1::Channel>(); };
    auto found = [&](const std::string& id) {
        return id == "chn_1" ? std::optional(mirrored) : std::nullopt;
    };
    // In place: the mirror's own object, else the kept reply, else none.
    auto noneIn = [](const std::string&) -> const v1::Channel* { return nullptr; };
    auto foundIn = [&](const std::string& id) { return id == "chn_1" ? &mirrored : nullptr; };
    EXPECT_EQ(h.current(none)->offset_hz(), 5);
    EXPECT_EQ(h.current(found)->offset_hz(), 7);
    // Equal addresses show that the mirror's own object is handed out and not a copy.
    EXPECT_EQ(h.currentIn(foundIn), &mirrored);
    ASSERT_NE(h.currentIn(noneIn), nullptr);
    EXPECT_EQ(h.currentIn(noneIn)->offset_hz(), 5);
    // Once the object has been seen the reply is gone, so a mirror without it means there is no
    // object. An old reply must not stand in for something that was deleted.
    h.observe(true, Held::Clock::now(), 3s);
    EXPECT_FALSE(h.current(none).has_value());
    EXPECT_EQ(h.currentIn(noneIn), nullptr);
    EXPECT_FALSE(Held().current(found).has_value());
    EXPECT_EQ(Held().currentIn(foundIn), nullptr);
}

} // namespace
