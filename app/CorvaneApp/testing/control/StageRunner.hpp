#pragma once

#include "CorvaneClient/Control/ShotStage.hpp"
#include "CorvaneClient/Link/Task.hpp"
#include "Session/SessionWatch.hpp"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane::app {

class CorvaneApp;
class FileWorker;
class Logger;

// Sets the main window up as a stage says, each field through the session's or the window's own
// operation, and waits out its settle; for a stage file, then writes regions.json and window.png
// beside it. Everything but the file work runs on the GUI thread, with timers for the waits.
class StageRunner : public QObject {
public:
    StageRunner(CorvaneApp& app, Logger& log, FileWorker& files);

    // Calls settled once the window is set up and has settled, or with the reason it could not be.
    void apply(const ShotStage& stage, std::function<void(std::string problem)> settled);
    // The stage file read off the GUI thread; a refused or unreadable one is logged under "stage"
    // and on standard error, leaves the window unstaged and writes neither file.
    void runFile(std::filesystem::path file);

private:
    void settleThen(const ShotStage& stage, std::function<void(std::string)> settled);
    // select_part and play_part, once the page shows the part or the settle has run out.
    void stageParts(const ShotStage& stage, std::chrono::steady_clock::time_point until,
                    std::function<void(std::string)> done);
    void awaitTask(std::shared_ptr<Task<>> task, std::function<void()> then);
    void waitUntil(std::function<bool()> ready, std::chrono::steady_clock::time_point until,
                   std::function<void()> then);
    void writeBeside(const std::filesystem::path& file);
    void refused(const std::string& description);

    CorvaneApp& app_;
    Logger& log_;
    FileWorker& files_;
    // Keeps the engine-update strip dismissed from a stage that hides it until the next stage.
    std::unique_ptr<SessionWatch> hideUpdate_;
};

} // namespace corvane::app
