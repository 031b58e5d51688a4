/*
 * Turns the running window into plain values for a driver: gather fills one ControlViewState from
 * the session's fields and from the widgets on screen, regions measures widgets, and textOf gives
 * a widget's words. Widgets are looked up by objectName, so renaming one in a view changes what is
 * reported here. No state is kept between calls; an answer holds what the session and the widgets
 * said at that moment. The calls read widgets directly and so belong on the GUI thread.
 */
#include "testing/control/ControlState.hpp"

#include "Assistant/AssistantTranscript.hpp"
#include "Session/AppSession.hpp"
#include "Shell/CorvaneApp.hpp"
#include "Shell/MainWindow.hpp"

#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolTip>

namespace corvane::app {

namespace {

std::string stdText(const QString& s) {
    return s.toStdString();
}

// The one visible widget of that name in the window, or null.
template <class W = QWidget> W* shown(QWidget& window, const QString& name) {
    // Several widgets can share a name, so the search goes on past hidden ones to the first
    // visible. isVisible() is also false under a hidden parent, which rules out widgets on a page
    // that is not showing.
    for (W* w : window.findChildren<W*>(name)) {
        if (w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

// A hidden or absent panel gives nullopt, not an empty record, so a driver can tell a closed
// assistant from one with no turns.
std::optional<ControlAssistant> assistantOf(QWidget& window) {
    QWidget* panel = shown(window, QStringLiteral("assistant.panel"));
    if (panel == nullptr) {
        return std::nullopt;
    }
    ControlAssistant a;
    // Visibility is not tested here, so hidden turn views count too. The order is that of the
    // child tree, not of positions on screen.
    for (const TurnView* turn : panel->findChildren<TurnView*>()) {
        a.turns.push_back({turn->turn().role == TurnRow::Role::user ? "user" : "assistant", turn->turn().text,
                           turn->turn().stopped});
    }
    if (QWidget* state = shown(*panel, QStringLiteral("assistant.state"))) {
        a.state = ControlState::textOf(state);
    }
    a.thinking = shown(*panel, QStringLiteral("assistant.waiting")) != nullptr;
    // Looked up without the visibility test, unlike the state and the card, so a draft is reported
    // even while the field is hidden.
    if (QWidget* input = panel->findChild<QWidget*>(QStringLiteral("assistant.input"))) {
        a.input = ControlState::textOf(input);
        a.inputFocused = input->hasFocus();
    }
    a.stopShown = shown(*panel, QStringLiteral("assistant.stop")) != nullptr;
    for (QAbstractButton* b : panel->findChildren<QAbstractButton*>()) {
        // An entry starts with the button's objectName, so a button without one is left out.
        // Disabled buttons stay in, marked by the last value.
        if (b->isVisible() && !b->objectName().isEmpty()) {
            a.buttons.push_back({stdText(b->objectName()), ControlState::textOf(b), b->isEnabled()});
        }
    }
    if (QWidget* q = shown(*panel, QStringLiteral("assistant.card.question"))) {
        a.question = ControlState::textOf(q);
    }
    if (QWidget* n = shown(*panel, QStringLiteral("assistant.card.note"))) {
        a.note = ControlState::textOf(n);
    }
    return a;
}

// Takes the first visible message box among the top-level windows. Its main text becomes the title
// and its informative text the message, which stays unset when that is empty.
std::optional<ControlAlert> alertOf() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box == nullptr || !box->isVisible()) {
            continue;
        }
        ControlAlert alert;
        alert.title = stdText(box->text());
        if (!box->informativeText().isEmpty()) {
            alert.message = stdText(box->informativeText());
        }
        for (QAbstractButton* b : box->buttons()) {
            // text() returns a copy, so dropping the mnemonic mark leaves the button itself alone:
            // "&Delete" is reported as "Delete".
            alert.buttons.push_back(stdText(b->text().remove(QLatin1Char('&'))));
        }
        return alert;
    }
    return std::nullopt;
}

// The popup or modal window on show, by objectName (its class when it has none).
std::string popoverOf() {
    // Qt's active popup is a menu, a combo box list or the like; a message box is reported by
    // alertOf instead.
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr) {
        return {};
    }
    return popup->objectName().isEmpty() ? popup->metaObject()->className() : stdText(popup->objectName());
}

} // namespace

// A value the session does not have leaves its field in v as it was constructed, so the tests
// below separate "none" from a real value.
ControlViewState ControlState::gather(CorvaneApp& app) {
    AppSession& s = app.session();
    const SessionFields& f = s.fields();
    MainWindow& window = app.window();
    ControlViewState v;
    v.place = std::string(rawValue(f.place));
    v.tunedHz = s.tunedHz();
    if (const auto channel = s.channel()) {
        v.mode = DemodMode::word(channel->mode());
        v.bandwidthHz = channel->bandwidth_hz();
        v.channelID = channel->channel_id();
    }
    if (const auto capture = s.capture()) {
        v.captureID = capture->capture_id();
        const uint64_t half = capture->sample_rate() / 2;
        const uint64_t centre = capture->center_hz();
        // The frequencies are unsigned, so a centre below half the sample rate would wrap to a
        // huge number; the lower edge stops at 0 instead. With a rate of 2,400,000, a centre of
        // 100,000,000 gives 98,800,000 to 101,200,000, and a centre of 1,000,000 gives 0 to
        // 2,200,000.
        v.capture = ControlSpan{centre > half ? centre - half : 0, centre + half};
    }
    if (const auto band = s.band()) {
        v.band = band->name;
    }
    if (v.tunedHz) {
        const auto here = f.bookmarks.at(*v.tunedHz);
        if (!here.empty()) {
            // When several bookmarks share the tuned frequency, the first one stands for them.
            v.bookmark = here.front().Name;
        }
    }
    if (f.expandedBandID) {
        v.openRows.push_back(*f.expandedBandID);
    }
    if (const auto row = s.tunedRow()) {
        v.tunedRow = row->name;
        v.tunedRows = 1;
        // The expanded band comes first and the tuned row after it, unless they are the same row:
        // A expanded with B tuned gives A, B, while A for both gives A once.
        if (v.openRows.empty() || v.openRows.front() != row->id()) {
            v.openRows.push_back(row->id());
        }
    }
    v.filterQuery = f.filterQuery;
    v.inspectorShown = f.inspectorShown;
    v.assistantShown = f.assistantShown;
    if (QWidget* focus = QApplication::focusWidget()) {
        v.focused = stdText(focus->objectName());
    }
    if (f.notice) {
        v.notices.push_back(*f.notice);
    }
    v.popover = popoverOf();
    v.selectedRecordingChannel = f.selectedRecordingChannel;
    v.selectedPart = f.selectedPartURI;
    if (f.sweep && f.sweep->outcome) {
        // Hits are listed only for a sweep that ended in Found; one still running or with another
        // outcome adds nothing.
        if (const auto* found = std::get_if<SweepOutcome::Found>(&f.sweep->outcome->value)) {
            for (const std::string& slug : ViewIdentifier::hitSlugs(found->result.hits)) {
                v.hits.push_back("sidebar.hit." + slug);
            }
        }
    }
    v.muted = s.isMuted();
    v.volume = f.volume;
    if (const auto sink = s.sink()) {
        v.sink = sink->sink_id();
    }
    // The qualified calls read QWidget's own minimum size, whatever MainWindow may declare under
    // those names.
    v.window = ControlWindowSize{static_cast<double>(window.width()), static_cast<double>(window.height()),
                                 static_cast<double>(window.QWidget::minimumWidth()),
                                 static_cast<double>(window.QWidget::minimumHeight())};
    // Whichever line edit has the focus supplies the caret, not just the filter field; v.focused
    // tells which one it was.
    if (auto* filter = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        v.filterCaret = filter->cursorPosition();
    }
    v.settingsOpen = settingsWindow() != nullptr;
    v.alert = alertOf();
    if (const auto range = s.visibleRange()) {
        std::optional<uint64_t> thumbLo;
        std::optional<uint64_t> thumbHi;
        if (const auto thumb = s.railThumb()) {
            thumbLo = thumb->lower;
            thumbHi = thumb->upper;
        }
        // The thumb's two edges are set together or not at all, and without a visible range there
        // is no view.
        v.view = ControlView(range->lower, range->upper, thumbLo, thumbHi, s.edgeMarkerWords());
    }
    v.assistant = assistantOf(window);
    if (QToolTip::isVisible()) {
        v.tooltip = stdText(QToolTip::text());
    }
    if (const auto entry = s.onAirEntry()) {
        v.onAirEntry = entry->Name;
    }
    v.sort = std::string(f.bookmarkSort.words());
    for (const Bookmark& b : f.bookmarks.list()) {
        v.bookmarkRows.push_back(b.Name);
    }
    return v;
}

// These strings have to match the objectNames the views set. The switch has no default, so
// compilers that check enum switches can point out a region added without a name.
QString ControlState::regionWidget(ShotRegion region) {
    switch (region) {
    case ShotRegion::window:
        return QStringLiteral("MainWindow");
    case ShotRegion::sidebar:
        return QStringLiteral("SidebarView");
    case ShotRegion::inspector:
        return QStringLiteral("inspector");
    case ShotRegion::toolbar:
        return QStringLiteral("toolbar");
    case ShotRegion::spectrum:
        return QStringLiteral("SpectrumView");
    case ShotRegion::waterfall:
        return QStringLiteral("WaterfallView");
    case ShotRegion::library:
        return QStringLiteral("LibraryBody");
    case ShotRegion::notice:
        return QStringLiteral("NoticeStrip");
    case ShotRegion::parts:
        return QStringLiteral("library.page.list");
    case ShotRegion::readings:
        return QStringLiteral("inspector.readings");
    case ShotRegion::transmissions:
        return QStringLiteral("inspector.log.rows");
    case ShotRegion::heard:
        return QStringLiteral("inspector.heard");
    case ShotRegion::logDay:
        return QStringLiteral("inspector.log.day");
    case ShotRegion::squelch:
        return QStringLiteral("transport.squelch");
    }
    return {};
}

std::map<ShotRegion, ShotRegions::Rect> ControlState::regions(QWidget& window) {
    std::map<ShotRegion, ShotRegions::Rect> out;
    for (const ShotRegion region : allShotRegions()) {
        // The window is not among its own children, so shown() could not find it and it is handled
        // apart.
        QWidget* w = region == ShotRegion::window ? &window : shown(window, regionWidget(region));
        if (w == nullptr || !w->isVisible()) {
            continue;
        }
        // mapTo needs an ancestor as its target, which the window is for a child found in it. A
        // widget at (10, 20) in a parent at (200, 50) comes out at (210, 70).
        const QPoint at = w == &window ? QPoint(0, 0) : w->mapTo(&window, QPoint(0, 0));
        // A rectangle that fromTopLeft turns down is left out of the map, just like a region that
        // is not on screen.
        if (const auto rect = ShotRegions::Rect::fromTopLeft(at.x(), at.y(), w->width(), w->height())) {
            out[region] = *rect;
        }
    }
    return out;
}

// Tries one widget class after another. qobject_cast gives null for a null pointer, so a null
// widget ends in the empty string, as does a class not tried here.
std::string ControlState::textOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return stdText(label->text());
    }
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        return stdText(line->text());
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        return stdText(plain->toPlainText());
    }
    // A turn's words and every other rich text field, as plain text.
    if (auto* rich = qobject_cast<QTextEdit*>(w)) {
        return stdText(rich->toPlainText());
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        return stdText(button->text().remove(QLatin1Char('&')));
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        return stdText(combo->currentText());
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        return stdText(spin->text());
    }
    return {};
}

// A settings window that exists but is hidden counts as closed.
QWidget* ControlState::settingsWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("settings") && top->isVisible()) {
            return top;
        }
    }
    return nullptr;
}

// winId() makes the widget native if it was not yet, and the number is an X11 window id only under
// xcb, hence the platform test first.
int64_t ControlState::windowNumber(QWidget& window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return 0;
    }
    return static_cast<int64_t>(window.winId());
}

// Physical pixels per logical pixel. It ties regions(), which is in logical pixels, to a grabbed
// picture: at a scale of 2, x = 100 lies at column 200.
double ControlState::scale(QWidget& window) {
    return window.devicePixelRatioF();
}

} // namespace corvane::app
