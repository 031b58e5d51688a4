#pragma once

#include "CorvaneClient/Control/AppControl.hpp"
#include "CorvaneClient/Control/ControlCommand.hpp"
#include "testing/control/FileWorker.hpp"

#include <QObject>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

namespace corvane::app {

class CorvaneApp;
class Logger;
class StageRunner;

// A driver's way into the running app: ready.json once the window is shown, then commands.jsonl
// read by the thread corvane.control and carried out one at a time on the GUI thread, each answered
// in out/<id>.json by the file worker. Made only by the test program; Corvane never opens it.
class ControlChannel : public QObject {
public:
    ControlChannel(CorvaneApp& app, std::filesystem::path directory, Logger& log);
    ~ControlChannel() override;

    // Why the directory cannot take commands (made 0700 when missing, with out/ made 0700); empty
    // when it can.
    static std::string directoryProblem(const std::filesystem::path& directory);

private:
    class Reader;

    void take(ControlCommand::Parsed parsed);
    void runNext();
    void carryOut(const ControlCommand& command);
    void snapshot(int64_t id, const ControlCommand::Snapshot& shot);
    void answer(ControlAnswer answer, std::function<void()> written = {});
    void done(int64_t id, std::string error, JSONValue result = {});
    void later(double seconds, std::function<void()> then);

    CorvaneApp& app_;
    std::filesystem::path directory_;
    Logger& log_;
    std::unique_ptr<FileWorker> files_;
    std::deque<ControlCommand::Parsed> queue_;
    bool busy_ = false;
    std::unique_ptr<StageRunner> stage_;
    std::unique_ptr<Reader> reader_;
};

} // namespace corvane::app
