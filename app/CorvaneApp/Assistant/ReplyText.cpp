/*
 * Shows read-only words and answers a layout's size questions from a copy of the document, so
 * asking about a width leaves the shown text's layout alone. The copy lives in measure_ and recent
 * heights in known_. New text and font or style changes go through forget, which drops both, and
 * updateGeometry then makes the layout ask again.
 */
#include "Assistant/ReplyText.hpp"

#include "Assistant/PlainLabel.hpp"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>

namespace corvane::app {

ReplyText::ReplyText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    setFont(font);
    setColour(this, colour);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

void ReplyText::setText(const QString& text) {
    // An empty document passes through even when the text is unchanged, so the constructor's first
    // call with an empty string still sets the accessible name.
    if (text == text_ && !document()->isEmpty()) {
        return;
    }
    text_ = text;
    // Read-only words: a screen reader names them by what they say.
    setAccessibleName(text);
    setPlainText(text);
    // Must follow setPlainText, which replaces the paragraphs; the copy cloned later for measuring
    // takes the spacing along.
    spaceLines();
    forget();
    updateGeometry();
}

// Each line after the first of every paragraph begins lineSpacing below the one above it.
void ReplyText::spaceLines() {
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spaced;
    spaced.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spaced);
}

void ReplyText::forget() {
    known_.fill(Known{});
    measure_.reset();
}

QSizeF ReplyText::measured(qreal textWidth) const {
    if (!measure_) {
        measure_.reset(document()->clone());
        measure_->setDefaultFont(font());
    }
    measure_->setTextWidth(textWidth);
    return measure_->size();
}

void ReplyText::setPadding(const QMargins& padding) {
    if (padding == padding_) {
        return;
    }
    padding_ = padding;
    setViewportMargins(padding);
    // Only the heights include the padding; measure_ holds the words alone and stays good.
    known_.fill(Known{});
    updateGeometry();
}

int ReplyText::heightForWidth(int width) const {
    for (const Known& k : known_) {
        if (k.width == width) {
            return k.height;
        }
    }
    const QMargins m = padding_;
    // With 10 of padding on each side, a width of 200 lays the words out at 180; a width narrower
    // than the padding gives 0, since a negative one would mean unwrapped.
    const int text = qCeil(measured(std::max(width - m.left() - m.right(), 0)).height());
    const int height = text + m.top() + m.bottom();
    known_[next_] = {width, height};
    // The four slots are reused in turn, so a fifth width replaces the oldest.
    next_ = (next_ + 1) % known_.size();
    return height;
}

QSize ReplyText::sizeHint() const {
    const QMargins m = padding_;
    // Called for its effect on measure_: idealWidth below is that of the unwrapped layout. It is
    // read before heightForWidth, which may lay the copy out again.
    measured(-1);
    const int width = std::min(qCeil(measure_->idealWidth()) + m.left() + m.right(), maximumWidth());
    return {width, heightForWidth(width)};
}

QSize ReplyText::minimumSizeHint() const {
    const QMargins m = padding_;
    measured(0);
    const int width = qCeil(measure_->idealWidth()) + m.left() + m.right();
    return {std::min(width, maximumWidth()), fontMetrics().height() + m.top() + m.bottom()};
}

void ReplyText::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

void ReplyText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        forget();
        updateGeometry();
    }
}

void ReplyText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // Laid out at its own height: nothing to scroll.
    verticalScrollBar()->setValue(0);
}

} // namespace corvane::app
