/*
 * Builds the bundle of services a session runs on, all from process-wide or freshly made objects.
 * The log is wired up first, then Services is filled by position, so the order of the values here
 * has to match the order of its fields.
 */
#include "Session/DefaultServices.hpp"

#include "CorvaneClient/Display/FeedModels.hpp"
#include "Session/AppLog.hpp"
#include "Session/QtMainQueue.hpp"
#include "Session/SettingsPreferences.hpp"
#include "common/Version.hpp"

namespace corvane::app {

namespace {

// The shared log lives for the process; the session holds it without owning it.
std::shared_ptr<Logger> sharedLog() {
    return std::shared_ptr<Logger>(&AppLog::shared(), [](Logger*) {});
}

} // namespace

Services defaultServices(QObject* owner) {
    AppLog::followLevel(processEnvironment(), sharedLog(), WaterfallSignposts::shared());
    // No designators are used, so a field added in the middle of Services shifts each value after
    // it; the nullptr entries hold places open for the same reason.
    return Services{
        std::make_shared<QtMainQueue>(owner),
        [] { return std::chrono::steady_clock::now(); },
        std::make_shared<SettingsPreferences>(),
        processEnvironment(),
        sharedLog(),
        std::make_shared<CallPool>(3),
        std::make_shared<EngineAgent>(EngineAgent::Config(EngineAgent::current(processEnvironment()))),
        std::string(common::versionStamp()),
        nullptr,
        std::make_shared<CallPool>(2, "corvane.files", 10),
        std::make_shared<CallPool>(1, "corvane.files", 10),
        [] { return std::chrono::system_clock::now(); },
        nullptr,
        nullptr,
        std::make_shared<CallPool>(CallPool::ThreadEach{})};
}

} // namespace corvane::app
