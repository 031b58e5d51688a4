#pragma once
// The options of an app under test: no updater, no command-line installer that could reach this machine's
// folders, and a CHIRP file panel that is always cancelled.
#include "Session/Updater.hpp"
#include "Shell/CorvaneApp.hpp"

#include <memory>
#include <optional>

namespace corvane::app::testing {

inline CorvaneApp::Options testAppOptions() {
    CorvaneApp::Options options;
    options.updater = std::make_unique<NoUpdater>();
    options.gate = {"/nowhere/bin", std::nullopt, {}};
    options.installPaths = {"/nowhere/bin/corv", "/nowhere/usr-local-bin/corv", "/nowhere/home/corv"};
    options.chooseCHIRP = [](auto done) { done(std::nullopt); };
    return options;
}

} // namespace corvane::app::testing
