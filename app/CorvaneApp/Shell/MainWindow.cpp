/*
 * Lays out the main window and keeps it in step with the session: watches on session fields call
 * the follow methods, which show, hide, announce or move the focus. The opening splash is a small
 * state machine from before through shown and leaving to done, driven by timers. Each step
 * computes a target look from the phase and blends towards it, and apply is where a look reaches
 * the widgets. The rest orders Tab stops by window part rather than by creation, and the methods
 * that move the focus rely on that same list.
 */
#include "Shell/MainWindow.hpp"

#include "Assistant/AssistantColumn.hpp"
#include "Assistant/AssistantToggle.hpp"
#include "Library/LibraryBody.hpp"
#include "Radio/BrandTitle.hpp"
#include "Radio/DeviceChip.hpp"
#include "Radio/EngineUpdateStrip.hpp"
#include "Radio/InspectorToggle.hpp"
#include "Radio/PlaceSwitch.hpp"
#include "Radio/RadioBody.hpp"
#include "Session/AppSession.hpp"
#include "Session/SessionWatch.hpp"
#include "Shell/TabStops.hpp"
#include "Splash/ReduceMotion.hpp"
#include "Splash/SplashValues.hpp"
#include "Splash/SplashView.hpp"
#include "Splash/WindowFrameProbe.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/ShowingHold.hpp"
#include "Theme/TabPart.hpp"
#include "Theme/Theme.hpp"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace corvane::app {

namespace {

// Shared by the whole process. A window made while it is true starts in the before phase, and the
// first one to play the splash clears it.
bool pending = true;

constexpr int fadeInMs = 400;
constexpr int holdMs = 1200;
constexpr int pollMs = 50;
// Counted from the start of the splash, not from the end of the hold: after the 1200 ms hold about
// 800 ms are left for polling.
constexpr std::chrono::milliseconds liveWaitLimit{2000};
constexpr int leaveMs = 700;
constexpr int leaveReducedMs = 300;

// The curve starts at (0, 0) and ends at (1, 1); only the two control points between them are
// given.
QEasingCurve bezier(double x1, double y1, double x2, double y2) {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return c;
}

// The desktop's usual ease-out and ease-in-out curves.
const QEasingCurve& easeOut() {
    static const QEasingCurve c = bezier(0, 0, 0.58, 1);
    return c;
}

const QEasingCurve& easeInOut() {
    static const QEasingCurve c = bezier(0.42, 0, 0.58, 1);
    return c;
}

// Without a ground the toolbar is see-through, so the splash lying beneath it fills the top of the
// window too.
QString toolbarStyle(bool ground) {
    return QStringLiteral("QToolBar { background: %1; border: none; padding: 4px 8px; spacing: 8px; }")
        .arg(ground ? Theme::chrome().name() : QStringLiteral("transparent"));
}

} // namespace

// All of it can be interpolated, so a change of phase is a blend of two looks, and an interrupted
// one can go on from whatever was drawn last.
struct MainWindow::Look {
    SplashValues splash;
    double items = 0;
    double mark = 0;
    double word = 0;

    // At t 0 the result is a, at 1 it is b: items going from 0 to 1 stand at 0.25 when t is 0.25.
    static Look between(const Look& a, const Look& b, double t) {
        const auto mix = [t](double x, double y) { return x + (y - x) * t; };
        return Look{SplashValues::between(a.splash, b.splash, t), mix(a.items, b.items), mix(a.mark, b.mark),
                    mix(a.word, b.word)};
    }
};

bool MainWindow::splashPending() {
    return pending;
}

void MainWindow::setSplashPending(bool p) {
    pending = p;
}

// Members initialise in the order the class declares them. toolbarMark_ and toolbar_ must stay
// ahead of title_, which is built from both.
MainWindow::MainWindow(AppSession& session, QWidget* parent)
    : QMainWindow(parent), session_(session), reduceMotion_(ReduceMotion::system()),
      phase_(pending ? SplashPhase::before : SplashPhase::done),
      splashMark_(std::make_shared<WindowFrameAnchor>()), toolbarMark_(std::make_shared<WindowFrameAnchor>()),
      toolbar_(new QToolBar(this)), title_(new BrandTitle(toolbarMark_, toolbar_)),
      update_(new EngineUpdateStrip(session, this)), radio_(new RadioBody(session, this)),
      library_(new LibraryBody(session, this)), assistant_(new AssistantColumn(session, this)) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Corvane"));
    resize(defaultWidth, defaultHeight);
    // QMainWindow's own context menu would offer to hide the toolbar, and nothing here would bring
    // it back. The toolbar's toggle action is hidden below for the same reason.
    setContextMenuPolicy(Qt::PreventContextMenu);

    toolbar_->setObjectName(QStringLiteral("toolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->toggleViewAction()->setVisible(false);
    auto* place = new PlaceSwitch(session, toolbar_);
    toolbar_->addWidget(place);
    toolbar_->addWidget(title_);
    // The blank takes the spare width and so pushes the device chip and both toggles to the right
    // end. Mouse events pass through it to the toolbar.
    auto* flexible = new QWidget(toolbar_);
    flexible->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    flexible->setAttribute(Qt::WA_TransparentForMouseEvents);
    toolbar_->addWidget(flexible);
    auto* device = new DeviceChip(session, toolbar_);
    toolbar_->addWidget(device);
    auto* fixed = new QWidget(toolbar_);
    fixed->setFixedWidth(8);
    toolbar_->addWidget(fixed);
    auto* inspector = new InspectorToggle(session, toolbar_);
    toolbar_->addWidget(inspector);
    auto* assistant = new AssistantToggle(session, toolbar_);
    toolbar_->addWidget(assistant);
    // declareParts reads these by index, so the order here and the order there must change
    // together.
    items_ = {place, device, inspector, assistant};
    addToolBar(Qt::TopToolBarArea, toolbar_);
    // The first style is set by hand because apply restyles only when the ground changes. The rule
    // is the same as in apply.
    toolbarGround_ = phase_ == SplashPhase::done || reduceMotion_;
    toolbar_->setStyleSheet(toolbarStyle(toolbarGround_));

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("MainContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(update_);
    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    // Both places have stretch 1 and the assistant none: the place on show takes the width that
    // the column leaves over.
    row->addWidget(radio_, 1);
    row->addWidget(library_, 1);
    row->addWidget(assistant_);
    column->addLayout(row, 1);
    setCentralWidget(content);

    if (phase_ != SplashPhase::done) {
        splash_ = new SplashView(splashMark_, this);
        radio_->setDisplaysCovered(true);
    }
    // This also records the first look, from which the fade-in will start.
    apply(lookOf(phase_));

    // The callbacks capture this, and the window owns the watches, so they go when it goes. A
    // watch only reports changes; the starting state is set by the direct calls further down.
    watches_.push_back(
        std::make_unique<SessionWatch>(session, FieldSet{Field::place}, [this] { followPlace(); }));
    watches_.push_back(std::make_unique<SessionWatch>(session, FieldSet{Field::state, Field::assistantShown},
                                                      [this] { followAssistant(); }));
    watches_.push_back(std::make_unique<SessionWatch>(session, FieldSet{Field::engineUpdatePending},
                                                      [this] { followUpdate(); }));
    watches_.push_back(
        std::make_unique<SessionWatch>(session, FieldSet{Field::retuneQuestion}, [this] { followRetune(); }));
    watches_.push_back(std::make_unique<SessionWatch>(session, FieldSet{Field::notice, Field::place},
                                                      [this] { followNotice(); }));
    watches_.push_back(std::make_unique<SessionWatch>(session, FieldSet{Field::state, Field::assistantShown},
                                                      [this] { followAssistantFocus(); }));
    // What is already there counts as seen, so opening the window announces neither an old notice
    // nor the assistant's state.
    noticeSeen_ = session.fields().notice;
    assistantShown_ = assistant_->showing();
    followPlace();
    // The window itself holds the first focus: Qt's activation would hand it to the first control
    // of the Tab order (the sidebar's filter), which nobody asked for, and Space would type in it.
    setFocus(Qt::OtherFocusReason);
    // A focused control deleted leaves the focus with no one: the window takes it back, or the
    // next activation would hand it to the filter again.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Goes on only if a widget lost the focus to nobody while this window is active and
        // remembers no focused child. A move to another control or another window is left alone.
        if (old == nullptr || now != nullptr || !isActiveWindow() || focusWidget() != nullptr) {
            return;
        }
        // Put off to the next turn of the event loop, since the focus may still settle elsewhere;
        // hence both conditions are tested again.
        QTimer::singleShot(0, this, [this] {
            if (isActiveWindow() && QApplication::focusWidget() == nullptr) {
                setFocus(Qt::OtherFocusReason);
            }
        });
    });
    followAssistant();
    followUpdate();
}

// Defaulted here because the header only forward-declares Look and SessionWatch, and unique_ptr
// needs the full types to delete them.
MainWindow::~MainWindow() = default;

// Redraws the current phase at once, since the setting changes both the toolbar's ground and the
// look of a phase.
void MainWindow::setReduceMotion(bool on) {
    reduceMotion_ = on;
    apply(lookOf(phase_));
}

MainWindow::Look MainWindow::lookOf(SplashPhase phase) const {
    const bool chrome = phase == SplashPhase::leaving || phase == SplashPhase::done;
    // While a flight is on, the toolbar's mark stays at 0 until done, or two marks would be seen
    // at once. With no flight it fades in during leaving, together with the items and the word.
    const bool mark =
        phase == SplashPhase::done || (phase == SplashPhase::leaving && (reduceMotion_ || !flight_));
    const double diagonal = splash_ ? splash_->diagonal() : 0;
    return Look{SplashValues::of(phase, flight_, reduceMotion_, diagonal), chrome ? 1.0 : 0.0,
                mark ? 1.0 : 0.0, chrome ? 1.0 : 0.0};
}

// Visibility and ground come from phase_, not from the look, so phase_ must be set before the
// call. During an animation this runs for each frame.
void MainWindow::apply(const Look& look) {
    const bool chrome = phase_ == SplashPhase::leaving || phase_ == SplashPhase::done;
    for (FadingItem* item : items_) {
        item->setShown(chrome);
        item->setOpacity(look.items);
    }
    title_->setMarkOpacity(look.mark);
    title_->setWordOpacity(look.word);
    const bool ground = phase_ == SplashPhase::done || reduceMotion_;
    // A new style sheet makes Qt style the toolbar again, which is too costly to repeat on each
    // frame.
    if (ground != toolbarGround_) {
        toolbarGround_ = ground;
        toolbar_->setStyleSheet(toolbarStyle(ground));
    }
    if (splash_) {
        splash_->setValues(look.splash);
    }
    // Kept as the starting point of the next change, even if the running one is cut short halfway.
    lookFrom_ = std::make_unique<Look>(look);
}

// The starting look is taken before phase_ moves on, the target after it. lookOf reads flight_ as
// well, so a flight has to be set before this call.
void MainWindow::animateTo(SplashPhase phase, int ms, bool out) {
    const Look from = lookFrom_ ? *lookFrom_ : lookOf(phase_);
    phase_ = phase;
    const Look to = lookOf(phase);
    // The old animation must stop first, as it would go on applying its own looks until
    // deleteLater takes effect.
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
    // No duration means a jump straight to the target, as for the fade-in with reduced motion.
    if (ms <= 0) {
        apply(to);
        return;
    }
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(ms);
    animation_->setEasingCurve(out ? easeOut() : easeInOut());
    QObject::connect(animation_, &QVariantAnimation::valueChanged, this,
                     [this, from, to](const QVariant& t) { apply(Look::between(from, to, t.toDouble())); });
    animation_->start();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    placeSplash();
    // A window can be shown many times, but the splash start and the early retune question belong
    // to the first. The zero timer lets the showing finish before the fade begins.
    if (!shownOnce_) {
        shownOnce_ = true;
        QTimer::singleShot(0, this, [this] { playSplash(); });
        // A question asked before the window was up.
        followRetune();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placeSplash();
}

// The base class goes first, so that the layout is up to date when placeSplash reads the menu
// bar's geometry.
bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // A menu bar added after the window was made moves the splash's top.
    if (event->type() == QEvent::LayoutRequest) {
        placeSplash();
    }
    return handled;
}

void MainWindow::placeSplash() {
    if (!splash_) {
        return;
    }
    const QWidget* menu = menuWidget();
    // QRect::bottom() is the last row inside the rectangle, hence the 1. A menu bar 24 high at y 0
    // has bottom 23, so the splash starts at 24 and in a window 820 high gets 796.
    const int top = menu && menu->isVisible() ? menu->geometry().bottom() + 1 : 0;
    splash_->setGeometry(0, top, width(), height() - top);
    splash_->setTopInset(toolbar_->height());
    // The order counts: the splash goes over the content, then the toolbar over the splash.
    splash_->raise();
    toolbar_->raise();
}

void MainWindow::playSplash() {
    if (forced_ || phase_ != SplashPhase::before) {
        return;
    }
    // Another window played the splash between this one's making and its showing, so this one goes
    // straight to done.
    if (!pending) {
        finishSplash();
        return;
    }
    // Cleared before anything is drawn, so that a second window shown meanwhile does not play it
    // too.
    pending = false;
    splashStart_ = std::chrono::steady_clock::now();
    animateTo(SplashPhase::shown, reduceMotion_ ? 0 : fadeInMs, true);
    // The hold runs alongside the fade: 400 ms of fading leave 800 ms at full strength before the
    // first look at the connection.
    QTimer::singleShot(holdMs, this, [this] { waitForLive(); });
}

// Polls every 50 ms until the connection is live or the limit has passed, so a connection that
// never comes up delays the window but does not keep it covered.
void MainWindow::waitForLive() {
    if (forced_) {
        return;
    }
    const bool live = session_.fields().connection.status == MirrorConnection::Status::live;
    if (live || std::chrono::steady_clock::now() - splashStart_ >= liveWaitLimit) {
        leave();
        return;
    }
    QTimer::singleShot(pollMs, this, [this] { waitForLive(); });
}

void MainWindow::leave() {
    const int ms = reduceMotion_ ? leaveReducedMs : leaveMs;
    // Both frames are read only now, so the flight fits the layout as it stands after any
    // resizing. It must be set before animateTo, whose target look depends on it.
    flight_ = reduceMotion_ ? std::nullopt : SplashFlight::make(splashMark_->frame(), toolbarMark_->frame());
    animateTo(SplashPhase::leaving, ms, false);
    // A timer as long as the animation ends the splash. Should it fire a little early,
    // finishSplash stops the animation and draws the final look itself.
    QTimer::singleShot(ms, this, [this] {
        if (!forced_) {
            finishSplash();
        }
    });
}

// Works from any phase, with or without a splash or a running animation. splash_ is cleared before
// apply, which then leaves the view waiting for deletion untouched.
void MainWindow::finishSplash() {
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
    phase_ = SplashPhase::done;
    if (splash_) {
        splash_->deleteLater();
        splash_ = nullptr;
    }
    radio_->setDisplaysCovered(false);
    apply(lookOf(phase_));
}

void MainWindow::forceSplash(SplashPhase phase, double progress) {
    // Stays set for the rest of the window's life. Timers already started look at it when they
    // fire and do nothing.
    forced_ = true;
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
    if (phase == SplashPhase::done) {
        finishSplash();
        return;
    }
    // The splash may be gone already. A child made after its window was shown stays hidden until
    // show(), unlike the one made in the constructor.
    if (!splash_) {
        splash_ = new SplashView(splashMark_, this);
        radio_->setDisplaysCovered(true);
        placeSplash();
        splash_->show();
    }
    pending = false;
    // Each phase is drawn as a change from the one before it: leaving starts from shown, the
    // others from before.
    const SplashPhase before = phase == SplashPhase::leaving ? SplashPhase::shown : SplashPhase::before;
    phase_ = before;
    const Look from = lookOf(before);
    if (phase == SplashPhase::leaving) {
        flight_ =
            reduceMotion_ ? std::nullopt : SplashFlight::make(splashMark_->frame(), toolbarMark_->frame());
    }
    phase_ = phase;
    // The same curves as in the timed splash, so a forced moment matches the played one. Leaving
    // at progress 0.5 is exactly halfway, as ease-in-out is symmetrical; shown at 0.5 is further
    // along.
    const QEasingCurve& curve = phase == SplashPhase::shown ? easeOut() : easeInOut();
    apply(Look::between(from, lookOf(phase), curve.valueForProgress(progress)));
}

void MainWindow::followPlace() {
    const bool radio = session_.fields().place == WindowPlace::radio;
    QWidget* shown = radio ? static_cast<QWidget*>(radio_) : library_;
    QWidget* hidden = radio ? library_ : static_cast<QWidget*>(radio_);
    QWidget* focused = QApplication::focusWidget();
    // The window itself holding the focus (nothing focused in it) keeps it: Space and the arrows keep
    // their window meaning (play or pause in the library, tune in the radio place).
    const bool moveFocus =
        focused != nullptr && focused != this && focused->window() == this && !shown->isVisible();
    // Only a focus inside the place going away is remembered. One in the toolbar or the assistant
    // moves into the new place too, but leaves no mark.
    if (moveFocus && hidden->isAncestorOf(focused)) {
        (radio ? libraryFocus_ : radioFocus_) = focused;
    }
    // One change for the bus: the places' own show and hide, not one for each control in them.
    const ShowingHold hold{shown, hidden};
    shown->setVisible(true);
    if (moveFocus) {
        // Into the place now shown, where the focus last was in it, else its first stop; before
        // the other place hides, which would drop the focus on the toolbar.
        QWidget* to = radio ? radioFocus_.data() : libraryFocus_.data();
        // Asked for after the place is made visible, since hidden controls are not stops. A
        // remembered control that was since deleted, hidden or disabled falls back to the first
        // stop.
        const std::vector<QWidget*> stops = tabStops();
        if (to == nullptr || std::find(stops.begin(), stops.end(), to) == stops.end()) {
            const auto first = std::find_if(stops.begin(), stops.end(),
                                            [shown](QWidget* w) { return shown->isAncestorOf(w); });
            to = first == stops.end() ? nullptr : *first;
        }
        if (to != nullptr) {
            to->setFocus(Qt::OtherFocusReason);
        } else {
            setFocus(Qt::OtherFocusReason);
        }
    }
    hidden->setVisible(false);
    // A switch the focus did not follow (the window held it) is told in the place's own name.
    const bool switched = radioShown_ && *radioShown_ != radio;
    // Empty until the first call, so the constructor's own call does not count as a switch and
    // announces nothing.
    radioShown_ = radio;
    if (switched && !moveFocus && isVisible()) {
        announce(this, QStringLiteral("window.place"),
                 radio ? QStringLiteral("Radio") : QStringLiteral("Library"));
    }
}

void MainWindow::followNotice() {
    const auto& notice = session_.fields().notice;
    if (notice == noticeSeen_) {
        return;
    }
    // Marked as seen even where it is not announced, so a notice already drawn in the radio place
    // is not told again on moving to the library. The same words count as new only after another
    // value came between.
    noticeSeen_ = notice;
    if (notice && !notice->empty() && session_.fields().place != WindowPlace::radio && isVisible()) {
        announce(this, QStringLiteral("window.notice"), QString::fromStdString(*notice));
    }
}

void MainWindow::followAssistantFocus() {
    const bool showing = assistant_->showing();
    // Stores the new state and compares it with the old in one step. The watch also fires for
    // other session changes, which end here.
    if (showing == std::exchange(assistantShown_, showing)) {
        return;
    }
    QWidget* focused = QApplication::focusWidget();
    if (showing) {
        // Empty if the focus was in another window, with nobody or already in the column; hiding
        // then gives it to the window.
        beforeAssistant_ =
            focused != nullptr && focused->window() == this && !assistant_->isAncestorOf(focused) ? focused
                                                                                                  : nullptr;
        // Once the column has its width the field is a stop.
        QTimer::singleShot(0, this, [this] {
            auto* field = assistant_->findChild<QWidget*>(QStringLiteral("assistant.input"));
            if (assistant_->showing() && field != nullptr && field->isVisibleTo(this) && field->isEnabled()) {
                field->setFocus(Qt::OtherFocusReason);
            }
        });
        return;
    }
    announce(this, QStringLiteral("window.assistant"), QStringLiteral("Assistant hidden"));
    // A focus the user has since moved elsewhere stays where it is. Only one in the column, on the
    // window or lost altogether is handed back.
    if (focused == nullptr || focused == this || assistant_->isAncestorOf(focused)) {
        QWidget* back = beforeAssistant_.data();
        const std::vector<QWidget*> stops = tabStops();
        if (back != nullptr && std::find(stops.begin(), stops.end(), back) != stops.end()) {
            back->setFocus(Qt::OtherFocusReason);
        } else {
            setFocus(Qt::OtherFocusReason);
        }
    }
    beforeAssistant_ = nullptr;
}

void MainWindow::followAssistant() {
    // With the assistant the window needs 1221 instead of 900. Qt widens a narrower window at
    // once, but hiding the column does not shrink it again.
    setMinimumSize(assistant_->showing() ? minimumWidthWithAssistant : minimumWidth, minimumHeight);
}

void MainWindow::followUpdate() {
    update_->setVisible(session_.fields().engineUpdatePending);
}

void MainWindow::followRetune() {
    const auto& question = session_.fields().retuneQuestion;
    // The same question is already on screen; rebuilding its box would take the focus from the
    // button the user is on.
    if (question && retuneBox_ && retuneID_ == question->id) {
        return;
    }
    if (retuneBox_) {
        // Another question, or none: the old box goes without answering.
        QMessageBox* old = std::exchange(retuneBox_, nullptr);
        // Closing a box emits finished, which counts as Cancel. Still connected, the old box could
        // answer a question it never asked.
        QObject::disconnect(old, nullptr, this, nullptr);
        old->close();
        old->deleteLater();
    }
    if (!question) {
        return;
    }
    retuneID_ = question->id;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("RetuneQuestion"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Move the radio?"));
    box->setText(QStringLiteral("Move the radio?"));
    box->setInformativeText(QString::fromStdString(question->words));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("RetuneQuestion.cancel"));
    QPushButton* proceed =
        box->addButton(QString::fromStdString(question->proceedLabel), QMessageBox::DestructiveRole);
    proceed->setObjectName(QStringLiteral("RetuneQuestion.proceed"));
    box->setEscapeButton(cancel);
    // Return cancels as well, so the radio moves only by a deliberate press of the other button.
    box->setDefaultButton(cancel);
    retuneBox_ = box;
    // Escape and closing the box count as Cancel: the question ends only by an answer.
    QObject::connect(box, &QMessageBox::finished, this, [this, box, proceed] {
        if (retuneBox_ != box) {
            return;
        }
        // Cleared before the answer goes out: the session may change the question at once and
        // bring followRetune back in, which must not find this box. deleteLater keeps the box
        // alive for the clickedButton call below.
        retuneBox_ = nullptr;
        box->deleteLater();
        answerRetune(box->clickedButton() == proceed);
    });
    box->open();
}

void MainWindow::answerRetune(bool moveAnyway) {
    session_.answerRetune(moveAnyway);
}

// Qt's own order is the order widgets were made in: the toolbar's items come after the places, and a
// column made later (the inspector, a sidebar row) after everything. Tab takes the parts as each
// declared where it reads (declareTabPart): each view declares itself where it is made, and the window
// its own items and places.
void MainWindow::declareParts() {
    // The indexes follow the list the constructor puts in items_.
    const std::pair<QWidget*, TabPart> own[] = {
        {items_[0], TabPart::placeSwitch},
        {items_[1], TabPart::deviceChip},
        {items_[2], TabPart::inspectorToggle},
        {items_[3], TabPart::assistantToggle},
        {toolbar_, TabPart::toolbar},
        {update_, TabPart::updateStrip},
        {radio_, TabPart::radio},
        {library_, TabPart::library},
        {assistant_, TabPart::assistant},
    };
    for (const auto& [part, order] : own) {
        declareTabPart(part, order);
    }
}

// Walks the focus chain, keeps what can take Tab, then sorts by part. The list is built anew on
// each call, as controls come, go and hide between calls.
std::vector<QWidget*> MainWindow::tabStops(QWidget* keep, std::vector<size_t>* partsOut) {
    declareParts();
    const auto partOf = [this](const QWidget* w) {
        const auto part = tabPartOf(w, this);
        // A control in no declared part gets the number after the assistant's, and so sorts behind
        // it.
        return part ? static_cast<size_t>(*part) : static_cast<size_t>(TabPart::assistant) + 1;
    };
    std::vector<QWidget*> stops;
    // The chain is a ring through the whole window, so coming back to the window ends the walk.
    for (QWidget* w = nextInFocusChain(); w != this && w != nullptr; w = w->nextInFocusChain()) {
        // keep skips the tests, so that a focused control that has just hidden or been disabled
        // still has a position to find neighbours from. A control with a focus proxy is left out,
        // as it would only pass the focus on.
        if (w == keep ||
            ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->focusProxy() == nullptr &&
             w->isEnabled() && w->isVisibleTo(this) && w->window() == this && !hiddenFromAccessibility(w))) {
            stops.push_back(w);
        }
    }
    // Stable, so that controls of one part keep their order in the chain: A, B, C with parts 5, 0,
    // 5 become B, A, C.
    std::stable_sort(stops.begin(), stops.end(),
                     [&partOf](const QWidget* a, const QWidget* b) { return partOf(a) < partOf(b); });
    if (partsOut != nullptr) {
        partsOut->clear();
        for (const QWidget* w : stops) {
            partsOut->push_back(partOf(w));
        }
    }
    return stops;
}

bool MainWindow::focusNextPrevChild(bool next) {
    QWidget* focused = QApplication::focusWidget();
    // The window itself or a control of another window gives no position to go on from, so it
    // counts as no focus.
    if (focused == this || (focused != nullptr && focused->window() != this)) {
        focused = nullptr;
    }
    // Qt asks for the next stop when the focused control hides or is disabled: the focus goes to
    // its nearest neighbour in the same part, or stays with the window, never to the toolbar.
    const bool gone = focused != nullptr && (!focused->isVisibleTo(this) || !focused->isEnabled());
    std::vector<size_t> partOf;
    const std::vector<QWidget*> stops = tabStops(focused, &partOf);
    if (gone) {
        if (QWidget* to = neighbourWhenGone(stops, partOf, focused)) {
            to->setFocus(Qt::OtherFocusReason);
        } else {
            setFocus(Qt::OtherFocusReason);
        }
        // True tells Qt that the focus is dealt with, so it does not look for a next control
        // itself.
        return true;
    }
    // The focused control is kept in the list, so it is empty only when there is neither a focus
    // here nor a stop.
    if (stops.empty()) {
        return QMainWindow::focusNextPrevChild(next);
    }
    QWidget* to = stopAfter(stops, focused, next);
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace corvane::app
