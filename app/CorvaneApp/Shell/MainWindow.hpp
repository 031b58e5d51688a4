#pragma once

#include "Splash/SplashFlight.hpp"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>

class QMessageBox;
class QToolBar;
class QVariantAnimation;

namespace corvane::app {

class AppSession;
class AssistantColumn;
class BrandTitle;
class EngineUpdateStrip;
class FadingItem;
class RadioBody;
class SessionWatch;
class SplashView;
class WindowFrameAnchor;
struct SplashValues;

// The app's one window: the engine-update strip over the place (radio or library) beside the
// assistant column, the toolbar, the opening splash once per process, and the retune question.
// Everything it shows comes from the session; it handles no keys itself.
class MainWindow : public QMainWindow {
public:
    static constexpr int minimumWidth = 900;
    static constexpr int minimumWidthWithAssistant = 1221;
    static constexpr int minimumHeight = 560;
    static constexpr int defaultWidth = 1360;
    static constexpr int defaultHeight = 820;

    explicit MainWindow(AppSession& session, QWidget* parent = nullptr);
    ~MainWindow() override;
    AssistantColumn* assistantColumn() const { return assistant_; }

    // The splash plays in the first window of the process that is shown; later ones start done.
    static bool splashPending();
    static void setSplashPending(bool pending);

    SplashPhase splashPhase() const { return phase_; }
    const std::optional<SplashFlight>& splashFlight() const { return flight_; }
    // Read from the desktop when the window is made; set before the window is shown to override.
    void setReduceMotion(bool on);
    bool reduceMotion() const { return reduceMotion_; }
    // Stops the splash's own timing and draws the window as it is at progress 0...1 of the
    // change into phase (1: the phase itself).
    void forceSplash(SplashPhase phase, double progress = 1);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    // Tab goes through the window's parts in reading order, whatever order they were made in; a
    // focused control that hides or is disabled hands the focus to its neighbour in its part, else
    // to the window, whose keys are the window's shortcuts.
    bool focusNextPrevChild(bool next) override;

private:
    // What the window draws of the splash and the toolbar at one moment.
    struct Look;
    Look lookOf(SplashPhase phase) const;
    void apply(const Look& look);
    void animateTo(SplashPhase phase, int ms, bool easeOut);
    void playSplash();
    void holdThenLeave();
    void waitForLive();
    void leave();
    void finishSplash();
    void placeSplash();
    void followPlace();
    void followAssistant();
    // A session notice is drawn in the radio place's strip; elsewhere its words are told here.
    void followNotice();
    // Showing the assistant takes the focus to its field; hiding it says so and gives the focus back.
    void followAssistantFocus();
    void followUpdate();
    void followRetune();
    void answerRetune(bool moveAnyway);
    // The window's Tab stops in reading order, keep among them wherever it lies in the focus chain;
    // partsOut gets each one's part of the window.
    std::vector<QWidget*> tabStops(QWidget* keep = nullptr, std::vector<size_t>* partsOut = nullptr);
    // Declares the window's own parts; its views declare theirs where they are made.
    void declareParts();

    AppSession& session_;
    bool reduceMotion_ = false;
    SplashPhase phase_ = SplashPhase::done;
    std::optional<SplashFlight> flight_;
    std::shared_ptr<WindowFrameAnchor> splashMark_;
    std::shared_ptr<WindowFrameAnchor> toolbarMark_;
    QToolBar* toolbar_;
    BrandTitle* title_;
    std::vector<FadingItem*> items_;
    EngineUpdateStrip* update_;
    RadioBody* radio_;
    QWidget* library_;
    AssistantColumn* assistant_;
    SplashView* splash_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
    std::unique_ptr<Look> lookFrom_;
    std::chrono::steady_clock::time_point splashStart_;
    bool shownOnce_ = false;
    bool forced_ = false;
    bool toolbarGround_ = false;
    QMessageBox* retuneBox_ = nullptr;
    std::string retuneID_;
    std::vector<std::unique_ptr<SessionWatch>> watches_;
    // Where the focus was in each place when the other one came forward.
    QPointer<QWidget> radioFocus_;
    QPointer<QWidget> libraryFocus_;
    // The place last shown, the notice last seen, and the assistant as last shown with the focus
    // it took the control from.
    std::optional<bool> radioShown_;
    std::optional<std::string> noticeSeen_;
    bool assistantShown_ = false;
    QPointer<QWidget> beforeAssistant_;
};

} // namespace corvane::app
