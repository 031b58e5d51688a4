/*
 * Puts the AI pane in a scroll view and keeps it level with the session. Three things lead to
 * follow(), which copies the session's fields into one set of inputs and hands them to the
 * content: a watched field changing, the view being shown, and the minute timer. The timer runs
 * only between showEvent and hideEvent, and each tick sets the next one. A new notice is also
 * announced, once.
 */
#include "Assistant/AISettingsView.hpp"

#include "Assistant/AIPaneContent.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane::app {

// watch_ is the last member declared, so it is built after everything follow() uses and destroyed
// before it.
AISettingsView::AISettingsView(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), scroll_(new QScrollArea(this)),
      content_(new AIPaneContent(session)),
      watch_(session, {Field::state, Field::settingsNotice, Field::connection}, [this] { follow(); }) {
    setObjectName(QStringLiteral("AISettingsView"));
    scroll_->setObjectName(QStringLiteral("settings.ai"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Its controls take Tab, not the nameless scroll area around them; it scrolls to the focused one.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, Theme::ground());
    scroll_->setPalette(ground);
    scroll_->viewport()->setAutoFillBackground(true);
    scroll_->viewport()->setPalette(ground);
    content_->setAutoFillBackground(true);
    content_->setPalette(ground);
    // The scroll area takes ownership here; the content was made without a parent.
    scroll_->setWidget(content_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    // Single shot, because the wait differs each time: it is measured anew to the next full
    // minute, so a late tick does not shift the ones after it.
    minute_.setSingleShot(true);
    QObject::connect(&minute_, &QTimer::timeout, this, [this] {
        follow();
        tickAtNextMinute();
    });
    follow();
}

// The session's services may supply the clock; an empty function falls back to the system's.
std::chrono::system_clock::time_point AISettingsView::now() const {
    const auto& wall = session_.services().wallNow;
    return wall ? wall() : std::chrono::system_clock::now();
}

void AISettingsView::follow() {
    const SessionFields& f = session_.fields();
    AIPaneContent::Inputs in;
    in.ai = f.state.ai;
    in.usage = f.state.usage;
    in.notice = f.settingsNotice;
    // Only this status counts as the daemon being down; under any other the line stays hidden.
    in.daemonDown = f.connection.status == MirrorConnection::Status::unavailable;
    in.now = now();
    content_->setInputs(in);
    // An add, check, removal or choice ends in the notice line, away from the focus: told as well.
    if (f.settingsNotice && f.settingsNotice != toldNotice_ && isVisible()) {
        announce(this, QStringLiteral("settings.ai.told"), QString::fromStdString(*f.settingsNotice));
    }
    // Noted even when nothing was announced, so a notice that came while the view was hidden is
    // not told later. A cleared notice resets this, and the same words coming again are then told
    // again.
    toldNotice_ = f.settingsNotice;
}

// Waits for what is left of the current minute: at 12:00:20.5 that is 39,500 ms. Less than a
// millisecond left would round down to 0, so the wait is at least 1.
void AISettingsView::tickAtNextMinute() {
    using namespace std::chrono;
    const auto since = now().time_since_epoch();
    const auto left = minutes(1) - (since - duration_cast<minutes>(since));
    minute_.start(static_cast<int>(std::max<int64_t>(1, duration_cast<milliseconds>(left).count())));
}

void AISettingsView::showEvent(QShowEvent* event) {
    // The timer stood still while the view was hidden, so the times drawn may be old until this
    // redraw.
    follow();
    tickAtNextMinute();
    QWidget::showEvent(event);
}

void AISettingsView::hideEvent(QHideEvent* event) {
    minute_.stop();
    QWidget::hideEvent(event);
}

} // namespace corvane::app
