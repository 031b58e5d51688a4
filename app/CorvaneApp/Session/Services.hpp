#pragma once

#include "CorvaneClient/Link/CallPool.hpp"
#include "CorvaneClient/Link/Environment.hpp"
#include "CorvaneClient/Link/FeedStreams.hpp"
#include "CorvaneClient/Link/MainQueue.hpp"
#include "CorvaneClient/Readings/AppPreferences.hpp"
#include "Session/AudioOutputs.hpp"
#include "Session/CallPool.hpp"
#include "Session/DesktopShell.hpp"
#include "Session/EngineAgent.hpp"
#include "Session/Logger.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace corvane::app {

// What the session reaches outside itself, injected so tests run it on a manual queue and clock.
struct Services {
    using Clock = std::chrono::steady_clock;

    std::shared_ptr<MainQueue> queue;
    std::function<Clock::time_point()> now;
    std::shared_ptr<Preferences> preferences;
    Environment environment;
    std::shared_ptr<Logger> log;
    // The daemon calls with a deadline, the feeds' opens and let-gos, and the session's other
    // blocking work.
    std::shared_ptr<CallPool> calls;
    // None when the app manages no systemd unit.
    std::shared_ptr<EngineAgent> agent;
    // The build's version stamp ("0.2.0+<describe>"), compared with the daemon's; empty, no
    // restart is ever asked for.
    std::string versionStamp;
    // Where the live feeds open their streams; none: the daemon's.
    std::shared_ptr<FeedStreams> feedStreams;
    // File reads and writes ("corvane.files"), so a slow disk holds no daemon call; none: the call
    // pool takes them.
    std::shared_ptr<CallPool> files;
    // One thread of the same kind, so writes of one file land in the order they were made.
    std::shared_ptr<CallPool> fileWrites;
    // The wall clock of the library's day words and the assistant's waiting row; holds and expiries
    // use `now`. None: the system's.
    std::function<std::chrono::system_clock::time_point()> wallNow;
    // The file manager; none: files are neither revealed nor opened.
    std::shared_ptr<DesktopShell> desktop;
    // The system's audio outputs, which name the device a sink plays through; none: unnamed.
    std::shared_ptr<AudioOutputs> audioOutputs;
    // The daemon calls that wait without a deadline, a thread each; none: the session's own.
    std::shared_ptr<CallPool> waits;
};

} // namespace corvane::app
