/*
 * Turns clicks into recording requests and shows what the session answers. A click goes from
 * RecordToggle to the session; changes in the watched session fields bring RecordSwitch to
 * refresh, which sets the enabled flag, the tooltip and the status line and repaints the toggle.
 * The painted position and the words both go through shownOn, so they follow the same answer.
 */
#include "Radio/Inspector/RecordSwitch.hpp"

#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/SwitchTrack.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace corvane::app {

namespace {

QLabel* switchLabel(const QString& text, const QFont& font, const QColor& ink, QWidget* parent) {
    auto* l = new QLabel(parent);
    // Status details come from the daemon: never read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, ink);
    l->setPalette(p);
    l->setText(text);
    return l;
}

// With no held channel the mode is unspecified, so shownOn can be asked at any time, also before
// anything is tuned.
v1::DemodMode heldMode(const AppSession& session) {
    const auto ch = session.channel();
    return ch ? ch->mode() : v1::DEMOD_MODE_UNSPECIFIED;
}

} // namespace

RecordToggle::RecordToggle(AppSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    // A click leaves the focus where it is; Tab reaches the switch.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    setObjectName(QStringLiteral("inspector.record"));
    setAccessibleName(QStringLiteral("Record transmissions"));
    // Checked as it shows; a toggle or a press is one click.
    toggleable(
        this, [this] { return isEnabled() && shownOn(); },
        [this] {
            // An assistive press does not pass through the mouse handlers, so it needs its own
            // check that the switch is enabled.
            if (isEnabled()) {
                toggle();
            }
        });
}

QSize RecordToggle::sizeHint() const {
    return SwitchTrack::size();
}

bool RecordToggle::shownOn() const {
    return session_.switchOn(session_.tunedHz(), heldMode(session_), session_.recordingJob());
}

void RecordToggle::toggle() {
    // Read before the request, since the session's answer may change once setRecording has been
    // called.
    const bool shown = shownOn();
    // Each click its own task; the position comes back through the session's held click.
    (void)session_.setRecording(!shown);
    update();
}

void RecordToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A disabled switch is drawn off even if the session says on, matching the checked state given
    // to assistive technologies above.
    SwitchTrack::paint(p, QRectF(rect()), isEnabled() && shownOn(), isEnabled());
}

void RecordToggle::mousePressEvent(QMouseEvent* event) {
    // Each press overwrites the flag: a right press while the left button is down clears it, and
    // the left release that follows is no click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void RecordToggle::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the switch before letting go cancels the click.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click && isEnabled()) {
        toggle();
    }
}

// watch_ is declared last in the class, so the toggle and the label exist before its callback can
// run refresh, and it is destroyed before the other members.
RecordSwitch::RecordSwitch(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), toggle_(new RecordToggle(session, this)),
      status_(switchLabel(QString(), Theme::Font::aside(), Theme::inkTertiary(), this)),
      watch_(session,
             {Field::state, Field::heldChannel, Field::heldCapture, Field::recordSwitchPending,
              Field::manifests},
             [this] { refresh(); }) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* line = new QHBoxLayout();
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* caption =
        switchLabel(QString::fromUtf8(RecordSwitchWords::caption.data(), RecordSwitchWords::caption.size()),
                    Theme::Font::label(), Theme::inkSecondary(), this);
    line->addWidget(caption);
    line->addStretch(1);
    line->addWidget(toggle_);
    column->addLayout(line);
    status_->setObjectName(QStringLiteral("inspector.record.status"));
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // At most two lines; a longer status is cut.
    status_->setMaximumHeight(
        static_cast<int>(std::ceil(QFontMetricsF(Theme::Font::aside()).lineSpacing() * 2)));
    // Ignored keeps the status text out of the width calculation: a long status wraps within the
    // width the column has instead of widening it.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(status_);
    refresh();
}

RecordSwitchWords RecordSwitch::words() const {
    const auto job = session_.recordingJob();
    const auto manifest = session_.recording();
    // The pointer leads into the local manifest above, so it is good only for the length of this
    // call.
    return RecordSwitchWords::of(toggle_->shownOn(), session_.tunedHz().has_value(), job,
                                 manifest ? &*manifest : nullptr, session_.calendar().zone);
}

// words() rests on shownOn, which does not look at the enabled flag, so disabling the toggle here
// does not feed back into the next words.
void RecordSwitch::refresh() {
    const RecordSwitchWords w = words();
    toggle_->setEnabled(w.enabled);
    setPlainTip(toggle_, QString::fromStdString(w.tooltip));
    status_->setText(QString::fromStdString(w.status));
    QPalette p = status_->palette();
    p.setColor(QPalette::WindowText,
               w.statusInk == RecordSwitchWords::Ink::caution ? Theme::caution() : Theme::inkTertiary());
    status_->setPalette(p);
    // Asked for explicitly because the position can change while the enabled flag stays the same,
    // and then nothing above would repaint the toggle.
    toggle_->update();
    // The switch draws its position from the session: its change is told from here.
    tellChanges(toggle_);
}

} // namespace corvane::app
