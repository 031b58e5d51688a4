/*
 * Carries out a stage as a chain of callbacks: apply sets the window's fields in a fixed order,
 * then come an optional import, a wait for time on air, the part steps and the settle delay. The
 * waits are single-shot timers, so the GUI thread keeps handling events between steps. The settled
 * callback gets an empty string on success, or the reason a step failed; steps already taken are
 * not undone. runFile puts file work around this chain: the worker reads the stage, the GUI thread
 * applies it and grabs the picture, and the worker writes the results.
 */
#include "testing/control/StageRunner.hpp"

#include "CorvaneClient/Control/AppControl.hpp"
#include "CorvaneClient/Control/ControlCommand.hpp"
#include "Library/PageModel.hpp"
#include "Session/AppSession.hpp"
#include "Session/Logger.hpp"
#include "Shell/CorvaneApp.hpp"
#include "Shell/MainWindow.hpp"
#include "Shell/SettingsWindow.hpp"
#include "testing/control/ControlState.hpp"
#include "testing/control/FileWorker.hpp"
#include "testing/control/PictureFile.hpp"

#include <QPointer>
#include <QTimer>

#include <climits>
#include <cstdio>
#include <memory>

namespace corvane::app {

namespace {

// A band by its name or one of its aliases, as the sidebar and the picker name it.
std::optional<Band> bandNamed(const AppSession& session, const std::string& name) {
    // The match is exact, including case, and the first band that fits wins.
    for (const Band& b : session.fields().bands) {
        if (b.name == name || std::find(b.aliases.begin(), b.aliases.end(), name) != b.aliases.end()) {
            return b;
        }
    }
    return std::nullopt;
}

// The part row the page identifies as library.part.<n> on the selected channel's page, numbered as
// the page numbers its rows (closed days too), with the earlier day to open when it sits in a closed one.
struct PagePart {
    std::string uri;
    std::optional<std::string> closedDay;
};

// Builds the page's item list again from the same model the page uses and searches it for the
// row's id, so a number means the same row in both places. No selected channel or no such row
// gives nullopt.
std::optional<PagePart> partRow(const AppSession& session, int64_t n) {
    const auto channel = session.selectedChannel();
    if (!channel) {
        return std::nullopt;
    }
    PageModel::Inputs in;
    in.days = session.pageDays(*channel);
    for (const DayRows& day : in.days) {
        // Each day is passed as opened, so that items() also lists the rows of days closed on
        // screen.
        in.openedDays.insert(day.id);
    }
    const QString id = QStringLiteral("library.part.") + QString::number(n);
    for (const PageItem& item : PageModel::items(in, in.days)) {
        if (item.kind != PageItem::Kind::partRow || item.id != id) {
            continue;
        }
        // item.day and item.row are indexes into in.days, the list just given to items(), and hold
        // for that list alone.
        const DayRows& day = in.days[size_t(item.day)];
        PagePart found{day.rows[size_t(item.row)].uri, std::nullopt};
        // Whether the day is really closed comes from the session, since the inputs above mark
        // them all as opened.
        if (day.earlier && !session.fields().openedDays.contains(day.id)) {
            found.closedDay = day.id;
        }
        return found;
    }
    return std::nullopt;
}

// The timer takes an int, so INT_MAX is passed as the bound; that is about 24.8 days.
int timerMs(double seconds) {
    return static_cast<int>(ControlCommand::milliseconds(seconds, INT_MAX));
}

} // namespace

// Only references are kept, so the app, the log and the worker have to outlive the runner.
StageRunner::StageRunner(CorvaneApp& app, Logger& log, FileWorker& files)
    : app_(app), log_(log), files_(files) {}

// Acts only on the fields the stage sets and leaves the rest of the window as it is. settled may
// run before this returns, as it does for an unknown band or bookmark.
void StageRunner::apply(const ShotStage& stage, std::function<void(std::string)> settled) {
    AppSession& session = app_.session();
    MainWindow& window = app_.window();
    if (stage.window) {
        window.resize(static_cast<int>(std::lround(stage.window->width)),
                      static_cast<int>(std::lround(stage.window->height)));
    }
    if (stage.place) {
        session.setPlace(*stage.place == ShotStage::Place::library ? WindowPlace::library
                                                                   : WindowPlace::radio);
    }
    if (stage.inspector) {
        session.setInspectorShown(*stage.inspector);
    }
    if (stage.assistant) {
        session.setAssistantShown(*stage.assistant);
    }
    for (const auto& [name, asked] : {std::pair{"expanded_band", stage.expandedBand},
                                      std::pair{"channels_picker", stage.channelsPicker}}) {
        if (!asked) {
            continue;
        }
        const auto band = bandNamed(session, *asked);
        if (!band) {
            // An unknown band ends the stage here: the size, place and panels set above stay, and
            // nothing below runs.
            settled(std::string(name) + " names no band: " + *asked);
            return;
        }
        if (std::string_view(name) == "expanded_band") {
            session.setExpandedBandID(band->id());
        } else {
            session.setPickerBand(*band);
        }
    }
    if (stage.selectBookmark) {
        // One copy of the list serves both iterators and keeps the bookmark alive through tune().
        // If two share a name, the first is tuned.
        const auto all = session.fields().bookmarks.list();
        const auto it = std::find_if(all.begin(), all.end(),
                                     [&](const Bookmark& b) { return b.Name == *stage.selectBookmark; });
        if (it == all.end()) {
            settled("select_bookmark names no bookmark: " + *stage.selectBookmark);
            return;
        }
        session.tune(*it);
    }
    if (stage.focusFilter) {
        session.setFilterFocused(true);
    }
    if (stage.scanBand) {
        // Comes after the bookmark step because it scans the row tuned by then. Without a tuned
        // row the scan is passed over and no problem is reported.
        if (const auto row = session.tunedRow()) {
            session.scanBand(*row);
        }
    }
    // A stage that says false does not close a settings window that is already open.
    if (stage.settings && *stage.settings) {
        app_.settings().show();
    }
    if (stage.zoom) {
        // The span asked for, around the window's centre as it stands (the tuned frequency without one).
        const auto centre = session.fields().viewCentreHz ? session.fields().viewCentreHz : session.tunedHz();
        session.setView(*stage.zoom, centre);
    }
    // The watch of an earlier stage goes first, so a stage that does not hide the strip lets it
    // appear again.
    hideUpdate_.reset();
    if (stage.hideEngineLabel) {
        // The strip's own dismissal; an update noticed later in the run is dismissed as it comes.
        session.dismissEngineUpdate();
        hideUpdate_ = std::make_unique<SessionWatch>(session, FieldSet{Field::engineUpdatePending}, [this] {
            // The watch is on the field that a dismissal concerns, so the test passes over changes
            // that leave no update pending.
            if (app_.session().fields().engineUpdatePending) {
                app_.session().dismissEngineUpdate();
            }
        });
    }
    if (!stage.importCHIRP) {
        settleThen(stage, std::move(settled));
        return;
    }
    // Through the session's own import, so its size and file rules hold; the wait polls its task.
    auto task = std::make_shared<Task<>>(session.importCHIRP(*stage.importCHIRP));
    // The stage is captured by value because the caller's reference may be gone by the time the
    // import ends.
    awaitTask(std::move(task), [this, stage, settled = std::move(settled)]() mutable {
        settleThen(stage, std::move(settled));
    });
}

// Runs then at once if the task is done, else looks again every 50 ms. The shared pointer travels
// from timer to timer and keeps the task alive. With this as the timer's context, destroying the
// runner drops the wait and then is not called.
void StageRunner::awaitTask(std::shared_ptr<Task<>> task, std::function<void()> then) {
    if (task->done()) {
        then();
        return;
    }
    QTimer::singleShot(50, this, [this, task = std::move(task), then = std::move(then)]() mutable {
        awaitTask(std::move(task), std::move(then));
    });
}

void StageRunner::settleThen(const ShotStage& stage, std::function<void(std::string)> settled) {
    // One deadline covers both the on-air wait and the part wait, while the settle delay starts
    // afresh after them. With a settle of 3 s, on air at 1 s and a part selected at 2 s, settled
    // comes at about 5 s; if nothing goes on air and no part is asked for, at about 6 s.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(ControlCommand::milliseconds(stage.settle, INT_MAX));
    // settled is copied, not moved, because the failure path in parts needs it as well; only one
    // of the two calls it.
    auto settle = [this, seconds = stage.settle, settled]() {
        QTimer::singleShot(timerMs(seconds), this, [settled] { settled({}); });
    };
    auto parts = [this, stage, until, settled, settle]() {
        stageParts(stage, until, [settled, settle](std::string problem) {
            if (!problem.empty()) {
                settled(std::move(problem));
                return;
            }
            settle();
        });
    };
    if (!stage.onAir) {
        parts();
        return;
    }
    // Running out of time is no failure here: the part steps follow whether or not anything went
    // on air.
    waitUntil([this] { return app_.session().timeOnAirSeconds().has_value(); }, until, std::move(parts));
}

void StageRunner::stageParts(const ShotStage& stage, std::chrono::steady_clock::time_point until,
                             std::function<void(std::string)> done) {
    if (!stage.selectPart && !stage.playPart) {
        done({});
        return;
    }
    // The numbered row, else the part the player bar shows; either can come with the recordings
    // and manifests after the stage began.
    auto target = [this, asked = stage.selectPart]() -> std::optional<PagePart> {
        // Looked up anew at each poll, so parts that arrive during the wait are found. A numbered
        // row takes precedence over the player's part.
        const AppSession& session = app_.session();
        if (asked) {
            return partRow(session, *asked);
        }
        if (const auto shown = session.player()) {
            return PagePart{shown->uri, std::nullopt};
        }
        return std::nullopt;
    };
    waitUntil([target] { return target().has_value(); }, until,
              [this, target, asked = stage.selectPart, play = stage.playPart, done = std::move(done)] {
                  // waitUntil also goes on at the deadline, so the part is looked up once more,
                  // and finding none here means the time ran out.
                  const auto found = target();
                  if (!found) {
                      done(asked ? "select_part names no part row: " + std::to_string(*asked)
                                 : std::string("play_part finds no part to play"));
                      return;
                  }
                  AppSession& session = app_.session();
                  // toggleOpened flips the day, so it is called only for one that partRow found
                  // closed; otherwise it would shut an open day.
                  if (found->closedDay) {
                      session.toggleOpened(*found->closedDay);
                  }
                  session.setSelectedPartURI(found->uri);
                  // A part that is already playing is left to play on rather than started again.
                  if (!play || session.fields().partPlayback.playingURI == found->uri) {
                      done({});
                      return;
                  }
                  auto task = std::make_shared<Task<>>(session.play(found->uri, std::nullopt));
                  // done waits for the play task to finish, so the settle delay counts from then.
                  awaitTask(std::move(task), [done] { done({}); });
              });
}

// Tests ready before the clock, so it is asked at least once even when the deadline has passed.
// With 250 ms left, the checks fall at about 0, 100, 200 and 300 ms, and the last goes on
// regardless. then is not told which case it was.
void StageRunner::waitUntil(std::function<bool()> ready, std::chrono::steady_clock::time_point until,
                            std::function<void()> then) {
    if (ready() || std::chrono::steady_clock::now() >= until) {
        then();
        return;
    }
    QTimer::singleShot(100, this, [this, ready = std::move(ready), until, then = std::move(then)]() mutable {
        waitUntil(std::move(ready), until, std::move(then));
    });
}

void StageRunner::runFile(std::filesystem::path file) {
    // The runner may be destroyed while the file is read or the window settles; the guarded
    // pointer turns null then, and the callbacks return without touching it.
    QPointer<StageRunner> self(this);
    files_.run([self, file] {
        std::optional<ShotStage> stage;
        std::string problem;
        // Errors become text here, because an exception must not leave the worker's job.
        try {
            stage = ShotStage::read(file);
        } catch (const ShotStageError& e) {
            problem = e.description();
        } catch (const std::exception& e) {
            problem = std::string("stage file refused: ") + e.what();
        }
        // The queued call brings the result back to the runner's thread, since apply works on
        // widgets and the session.
        QMetaObject::invokeMethod(
            self.data(),
            [self, file, stage = std::move(stage), problem] {
                if (!self) {
                    return;
                }
                // No stage means that read threw, and problem holds the reason.
                if (!stage) {
                    self->refused(problem);
                    return;
                }
                self->apply(*stage, [self, file](std::string settleProblem) {
                    if (!self) {
                        return;
                    }
                    if (!settleProblem.empty()) {
                        self->refused("stage file refused: " + settleProblem);
                        return;
                    }
                    self->writeBeside(file);
                });
            },
            Qt::QueuedConnection);
    });
}

void StageRunner::refused(const std::string& description) {
    log_.log("stage", description);
    std::fprintf(stderr, "%s\n", description.c_str());
}

void StageRunner::writeBeside(const std::filesystem::path& file) {
    MainWindow& window = app_.window();
    // The regions are measured in the same turn of the GUI thread as the grab, with no events
    // between, so the rectangles fit the picture.
    ShotRegions regions;
    regions.windowNumber = ControlState::windowNumber(window);
    regions.scale = ControlState::scale(window);
    regions.regions = ControlState::regions(window);
    // Only the grab is the GUI thread's; encoding and writing are the worker's.
    const QImage picture = window.grab().toImage();
    // The job gets the log's pointer and copies of the rest, not this, so it can finish after the
    // runner is gone.
    Logger* log = &log_;
    files_.run([log, file, regions, picture] {
        try {
            // The regions are written first, so a new picture means its regions are already there.
            // If encoding or writing the picture fails, the regions file stays and the log says
            // why.
            regions.write(ShotStage::regionsURL(file));
            AppControl::writeReplacing(pngBytes(picture), ShotStage::pictureURL(file));
            log->log("stage", "wrote " + ShotStage::regionsURL(file).string() + " and " +
                                  ShotStage::pictureURL(file).string());
        } catch (const std::exception& e) {
            log->log("stage", std::string("the stage's files were not written: ") + e.what());
        }
    });
}

} // namespace corvane::app
