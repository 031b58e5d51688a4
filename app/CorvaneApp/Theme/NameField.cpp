#include "Theme/NameField.hpp"

#include "Theme/FieldLine.hpp"
#include "Theme/Theme.hpp"
#include "Theme/TuningKeyGuard.hpp"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

namespace corvane::app {

NameField::NameField(const QString& initial, const QFont& font, int height, Commit commit, End end,
                     QWidget* parent)
    : QLineEdit(initial, parent), commit_(std::move(commit)), end_(std::move(end)) {
    setObjectName(QStringLiteral("NameField"));
    setFrame(false);
    fieldPlaceholder(this, QStringLiteral("Name"), font);
    // The placeholder is only a Description to assistive technologies; the field is named too.
    setAccessibleName(QStringLiteral("Name"));
    if (height > 0) {
        onTextLine(this, font, height);
    }
    QPalette p = palette();
    p.setColor(QPalette::Text, Theme::ink());
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    new TuningKeyGuard(this, false);
}

void NameField::showEvent(QShowEvent* e) {
    QLineEdit::showEvent(e);
    // The caret lands in the field without a click, once it is in its window.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !ended_) {
            setFocus(Qt::OtherFocusReason);
        }
    });
}

void NameField::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString typed = text();
        if (!ended_ && commit_) {
            ended_ = true;
            commit_(typed);
            ended_ = false;
        }
        end();
        return;
    }
    case Qt::Key_Escape:
        end();
        return;
    default:
        QLineEdit::keyPressEvent(e);
    }
}

void NameField::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) {
        end();
    }
}

void NameField::hideEvent(QHideEvent* e) {
    QLineEdit::hideEvent(e);
    // Minimising hides the window's widgets spontaneously; the edit goes on when it comes back.
    if (!e->spontaneous()) {
        end();
    }
}

void NameField::end() {
    if (ended_) {
        return;
    }
    ended_ = true;
    // The owner's answer (the session's store) redraws on a later turn, never under this handler.
    if (end_) {
        end_();
    }
}

RecordingDot::RecordingDot(double size, QWidget* parent) : QWidget(parent), size_(size) {
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void RecordingDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::accentRec());
    p.drawEllipse(QRectF(0, 0, size_, size_));
}

} // namespace corvane::app
