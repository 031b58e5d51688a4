/*
 * Lays out one row of words and two buttons, and paints the ground and bottom rule behind them.
 * Both buttons pass their click on to the session and change nothing in the strip itself, which
 * neither hides nor deletes itself here.
 */
#include "Radio/EngineUpdateStrip.hpp"

#include "Session/AppSession.hpp"
#include "Theme/DismissButton.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace corvane::app {

// The buttons are created in the header's order, restart before dismiss, and as children of the
// strip they are deleted with it.
EngineUpdateStrip::EngineUpdateStrip(AppSession& session, QWidget* parent)
    : QWidget(parent), restart_(new QPushButton(QString::fromUtf8(DaemonAgent::restartTitle), this)),
      dismiss_(new DismissButton(this)) {
    setObjectName(QStringLiteral("EngineUpdateStrip"));
    auto* words = new QLabel(QString::fromUtf8(DaemonAgent::updatedWords), this);
    words->setObjectName(QStringLiteral("EngineUpdateStrip.text"));
    words->setFont(Theme::Font::label());
    QPalette p = words->palette();
    p.setColor(QPalette::WindowText, Theme::ink());
    words->setPalette(p);
    restart_->setObjectName(QStringLiteral("EngineUpdateStrip.restart"));
    restart_->setToolTip(QStringLiteral("Restarts the engine onto this build; running recordings and decoders stop"));
    restart_->setFont(Theme::Font::footnote());
    restart_->setAttribute(Qt::WA_MacMiniSize);
    dismiss_->setObjectName(QStringLiteral("EngineUpdateStrip.dismiss"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 7); // the padding, then the bottom rule
    row->setSpacing(10);
    row->addWidget(words);
    // The stretch takes the spare width, so the words stay left and both buttons stand at the
    // right edge.
    row->addStretch(1);
    row->addWidget(restart_);
    row->addWidget(dismiss_);
    // The restart runs to its end even when the strip goes meanwhile.
    QObject::connect(restart_, &QPushButton::clicked, this, [&session] { session.restartEngine(); });
    QObject::connect(dismiss_, &DismissButton::clicked, this, [&session] { session.dismissEngineUpdate(); });
}

void EngineUpdateStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::chrome());
    // Painted after the ground so that it stays on top: at a height of 40 it fills the pixel row
    // at y = 39.
    p.fillRect(QRect(0, height() - 1, width(), 1), Theme::border());
}

} // namespace corvane::app
