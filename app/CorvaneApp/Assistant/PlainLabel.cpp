#include "Assistant/PlainLabel.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>
#include <QtMath>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace corvane::app {

namespace {

// QLabel lays its text out afresh on every heightForWidth, and a layout asks each wrapped label on
// every change of any of them, at more than one width: a long transcript would lay out every turn's
// words again for one new word. The answers are kept for the last few widths, until the text, the
// contents margins or the font change.
//
// A selectable label measures through its text control, and puts the control back at its old width
// after each question: two layouts of the document per answer, five for the size hint. Such a label
// is measured here on a document of its own, set up as the control's, laid out once per question.
class PlainTextLabel : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override {
        refresh();
        for (const Known& k : known_) {
            if (k.width == width) {
                return k.height;
            }
        }
        const int height = measured() ? sizeForWidth(width).height() : QLabel::heightForWidth(width);
        known_[next_] = {width, height};
        next_ = (next_ + 1) % known_.size();
        return height;
    }
    // The width the label would choose itself: QTextDocument::adjustSize, four layouts, so only
    // when a layout asks (a bubble sized by its words).
    QSize sizeHint() const override {
        if (!measured()) {
            return QLabel::sizeHint();
        }
        refresh();
        if (!sizeHint_) {
            ensurePolished();
            sizeHint_ = sizeForWidth(-1);
        }
        return *sizeHint_;
    }
    // Its longest word wide and one line high. (QLabel also caps the height at the size hint's,
    // which is never below one line.)
    QSize minimumSizeHint() const override {
        if (!measured()) {
            return QLabel::minimumSizeHint();
        }
        refresh();
        if (!minimumHint_) {
            ensurePolished();
            minimumHint_ = QSize(sizeForWidth(0).width(), sizeForWidth(QWIDGETSIZE_MAX).height());
        }
        return *minimumHint_;
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            forget();
        }
        QLabel::changeEvent(event);
    }

private:
    struct Known {
        int width = -1;
        int height = 0;
    };
    // Selectable wrapped plain text without frame, margin or indent: the labels made below. No
    // words cost nothing to measure, and QLabel measures a label never given any as a frame.
    bool measured() const {
        return !text().isEmpty() && (textInteractionFlags() & Qt::TextSelectableByMouse) && wordWrap() &&
               margin() == 0 && indent() <= 0 && frameWidth() == 0;
    }
    void refresh() const {
        if (text() != text_ || contentsMargins() != margins_) {
            forget();
            text_ = text();
            margins_ = contentsMargins();
        }
    }
    void forget() const {
        known_.fill(Known{});
        sizeHint_.reset();
        minimumHint_.reset();
        document_.reset();
    }
    QTextDocument& document() const {
        if (!document_) {
            document_ = std::make_unique<QTextDocument>();
            document_->setUndoRedoEnabled(false);
            document_->setDefaultFont(font());
            document_->setPlainText(text_);
            QTextOption option = document_->defaultTextOption();
            option.setAlignment(alignment());
            option.setWrapMode(QTextOption::WordWrap);
            document_->setDefaultTextOption(option);
            QTextFrameFormat frame = document_->rootFrame()->frameFormat();
            frame.setMargin(0);
            document_->rootFrame()->setFrameFormat(frame);
        }
        return *document_;
    }
    // The label's size at a width of the whole label, as QLabel gives it; below 0, the size it
    // would choose itself.
    QSize sizeForWidth(int width) const {
        QTextDocument& doc = document();
        const QSize margins(margins_.left() + margins_.right(), margins_.top() + margins_.bottom());
        if (width >= 0) {
            doc.setTextWidth(std::max(width - margins.width(), 0));
        } else {
            doc.adjustSize();
        }
        const QSizeF size = doc.size();
        const QSize text(qCeil(size.width()), qCeil(size.height()));
        return (text + margins).expandedTo(minimumSize());
    }
    mutable std::array<Known, 4> known_{};
    mutable size_t next_ = 0;
    mutable QString text_;
    mutable QMargins margins_;
    mutable std::unique_ptr<QTextDocument> document_;
    mutable std::optional<QSize> sizeHint_;
    mutable std::optional<QSize> minimumHint_;
};

class ElidingLabel : public QLabel {
public:
    ElidingLabel(QString whole, QWidget* parent) : QLabel(parent), whole_(std::move(whole)) {
        setAccessibleName(whole_);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        const QMargins c = contentsMargins();
        return {m.horizontalAdvance(whole_) + c.left() + c.right() + 1, m.height() + c.top() + c.bottom()};
    }
    // Room for the ellipsis alone.
    QSize minimumSizeHint() const override {
        const QFontMetrics m(font());
        const QMargins c = contentsMargins();
        return {m.horizontalAdvance(QStringLiteral("\u2026")) + c.left() + c.right() + 1,
                sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        cut();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            cut();
        }
    }

private:
    void cut() {
        const QFontMetrics m(font());
        const int room = contentsRect().width();
        const QString shown =
            m.horizontalAdvance(whole_) < room ? whole_ : m.elidedText(whole_, Qt::ElideRight, room);
        if (shown != text()) {
            setText(shown);
        }
        setToolTip(shown == whole_ ? QString() : whole_);
    }
    QString whole_;
};

} // namespace

QLabel* elidedPlainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new ElidingLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setColour(label, colour);
    return label;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent, bool wraps,
                   bool selectable) {
    auto* label = new PlainTextLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wraps);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    setColour(label, colour);
    return label;
}

void setColour(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    p.setColor(QPalette::ButtonText, colour);
    widget->setPalette(p);
}

} // namespace corvane::app
