// corvane-app-under-test: Corvane's own run with the automation driver, for the end-to-end tests.
// With CORVANE_APP_CONTROL set it opens the control channel; with CORVANE_APP_STAGE set it stages the
// window and writes the picture. Neither is ever linked into Corvane.

#include "CorvaneClient/Control/AppControl.hpp"
#include "CorvaneClient/Control/ShotStage.hpp"
#include "Session/AppSession.hpp"
#include "Session/Logger.hpp"
#include "Shell/AppEntry.hpp"
#include "Shell/CorvaneApp.hpp"
#include "testing/control/ControlChannel.hpp"
#include "testing/control/FileWorker.hpp"
#include "testing/control/StageRunner.hpp"

#include <QObject>

namespace corvane::app {
namespace {

// The stage file's run: its worker outlives the runner's jobs, and ends first.
class StagedWindow : public QObject {
public:
    StagedWindow(CorvaneApp& app, Logger& log, std::filesystem::path file)
        : files_(std::make_unique<FileWorker>("corvane.stage")),
          runner_(std::make_unique<StageRunner>(app, log, *files_)) {
        runner_->runFile(std::move(file));
    }
    ~StagedWindow() override { files_.reset(); }

private:
    std::unique_ptr<FileWorker> files_;
    std::unique_ptr<StageRunner> runner_;
};

} // namespace
} // namespace corvane::app

int main(int argc, char** argv) {
    using namespace corvane::app;
    return runApp(argc, argv, [](CorvaneApp& app) -> std::unique_ptr<QObject> {
        // Read once, here; nothing else looks at the two variables.
        const Environment env = processEnvironment();
        Logger& log = *app.session().services().log;
        if (const auto directory = AppControl::directory(env)) {
            return std::make_unique<ControlChannel>(app, *directory, log);
        }
        if (const auto stage = ShotStage::path(env)) {
            return std::make_unique<StagedWindow>(app, log, *stage);
        }
        return nullptr;
    });
}
