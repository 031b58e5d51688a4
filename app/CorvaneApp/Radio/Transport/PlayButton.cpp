#include "Radio/Transport/PlayButton.hpp"

#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Glyphs.hpp"
#include "Theme/Theme.hpp"

#include <QPainter>

namespace corvane::app {

PlayButton::PlayButton(AppSession& session, QWidget* parent)
    : QAbstractButton(parent), session_(session),
      watch_(session, {Field::heldSink, Field::heldChannel, Field::heldCapture, Field::state, Field::daemon},
             [this] { refresh(); }) {
    // Before the name is set: the name's change would have Qt's own interface cached for the button.
    installAccessibility();
    setObjectName(QStringLiteral("transport.mute"));
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    // "Mute", a check box checked while muted: Orca speaks the state and its change, never a new name.
    setAccessibleName(QStringLiteral("Mute"));
    accessibleSwitch(this, [this] { return muted_; });
    // The operation reports its own failures; the click returns at once.
    connect(this, &QAbstractButton::clicked, this, [this] { session_.toggleMute(); });
    refresh();
}

void PlayButton::refresh() {
    muted_ = session_.isMuted();
    setEnabled(session_.channel().has_value() && !session_.audioElsewhere());
    setToolTip(muted_ ? QStringLiteral("Unmute: the channel's audio is attached again")
                      : QStringLiteral("Mute: the channel's audio is detached; the radio keeps running"));
    update();
    tellChanges(this);
}

void PlayButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor disc = Theme::accent();
    if (!isEnabled()) {
        disc.setAlphaF(0.45);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QRectF(rect()));
    drawGlyph(p, muted_ ? Glyph::speakerSlash : Glyph::speakerWave, QRectF(rect()),
              Theme::Font::transportGlyph(), Theme::ground());
}

} // namespace corvane::app
