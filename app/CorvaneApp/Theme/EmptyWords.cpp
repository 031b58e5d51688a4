/*
 * Builds a rounded, slightly see-through card from two centred labels and a button, and paints its
 * ground by hand. The widgets are made once; each showWords call refills them, shows or hides the
 * button, swaps the callback behind it, then resizes and shows the card. The click is connected
 * once and reads the callback at that moment, so new words need no reconnecting.
 */
#include "Theme/EmptyWords.hpp"

#include "Theme/Theme.hpp"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::app {

namespace {

QLabel* label(const QFont& font, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->setAlignment(Qt::AlignHCenter);
    return l;
}

} // namespace

EmptyWords::EmptyWords(QWidget* parent)
    : QWidget(parent), headline_(label(Theme::Font::title(), Theme::ink(), this)),
      detail_(label(Theme::Font::label(), Theme::inkTertiary(), this)), buttonGap_(new QWidget(this)),
      button_(new QPushButton(this)) {
    setObjectName(QStringLiteral("EmptyWords"));
    // The corners outside the rounded ground, and the ground's own 8% of transparency, let what
    // lies behind show through.
    setAttribute(Qt::WA_TranslucentBackground);
    headline_->setObjectName(QStringLiteral("EmptyWords.headline"));
    detail_->setObjectName(QStringLiteral("EmptyWords.detail"));
    button_->setObjectName(QStringLiteral("EmptyWords.action"));
    button_->setFont(Theme::Font::label());
    // An empty item before the button: the stack's spacing once more, 6 above the button.
    buttonGap_->setFixedHeight(0);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);
    column->addWidget(headline_, 0, Qt::AlignHCenter);
    column->addWidget(detail_, 0, Qt::AlignHCenter);
    column->addWidget(buttonGap_);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    QObject::connect(button_, &QPushButton::clicked, this, [this] {
        if (run_) {
            run_();
        }
    });
}

void EmptyWords::showWords(const QString& headline, const QString& detail, std::optional<Action> action) {
    headline_->setText(headline);
    detail_->setText(detail);
    // Hidden together with the button: a box layout gives hidden widgets neither room nor spacing,
    // so a card without an action ends at its detail.
    buttonGap_->setVisible(action.has_value());
    button_->setVisible(action.has_value());
    button_->setText(action ? action->title : QString());
    // Without an action the callback is emptied, so the previous one and whatever it captured are
    // let go.
    run_ = action ? action->run : std::function<void()>();
    adjustSize();
    QWidget::show();
}

QString EmptyWords::headline() const {
    return headline_->text();
}

QString EmptyWords::detail() const {
    return detail_->text();
}

QPushButton* EmptyWords::button() const {
    // Asked relative to the card, so the answer holds even while the card itself is hidden.
    return button_->isVisibleTo(this) ? button_ : nullptr;
}

void EmptyWords::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide straddles its path: on a card 100 wide the path runs from 0.5 to 99.5 and the
    // stroke fills 0 to 100, unclipped.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor ground = Theme::raised();
    ground.setAlphaF(0.92f);
    p.setPen(QPen(Theme::border(), 1));
    p.setBrush(ground);
    p.drawRoundedRect(card, 8, 8);
}

} // namespace corvane::app
