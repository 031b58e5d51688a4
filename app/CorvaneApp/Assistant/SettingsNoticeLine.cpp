/*
 * Shows a short message beside a cross on a filled background. The label is the one holder of the
 * text: setText() writes it there and text() reads it back. The cross hides nothing itself; it
 * calls the function given at construction, and the caller decides what follows.
 */
#include "Assistant/SettingsNoticeLine.hpp"

#include "Assistant/PlainLabel.hpp"
#include "Theme/DismissButton.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace corvane::app {

SettingsNoticeLine::SettingsNoticeLine(std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), text_(plainLabel(QString(), Theme::Font::label(), Theme::inkTertiary(), this)),
      close_(new DismissButton(this)) {
    setObjectName(QStringLiteral("settings.ai.notice"));
    text_->setObjectName(QStringLiteral("settings.ai.notice.text"));
    close_->setObjectName(QStringLiteral("settings.ai.notice.close"));
    // Reached by Tab: a notice stays until it is dismissed.
    close_->setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(text_, 1, Qt::AlignTop);
    row->addWidget(close_, 0, Qt::AlignTop);
    QObject::connect(close_, &QAbstractButton::clicked, this, [dismiss = std::move(dismiss)] {
        // An empty function is accepted: calling one would throw std::bad_function_call, so the
        // click then does nothing.
        if (dismiss) {
            dismiss();
        }
    });
}

void SettingsNoticeLine::setText(const QString& text) {
    if (text_->text() != text) {
        text_->setText(text);
    }
}

QString SettingsNoticeLine::text() const {
    return text_->text();
}

void SettingsNoticeLine::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::chrome());
}

} // namespace corvane::app
