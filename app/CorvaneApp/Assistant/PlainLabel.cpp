#include "Assistant/PlainLabel.hpp"

#include <QEvent>

#include <array>

namespace corvane::app {

namespace {

// QLabel lays its text out afresh on every heightForWidth, and a layout asks each wrapped label on
// every change of any of them, at more than one width: a long transcript would lay out every turn's
// words again for one new word. The answers are kept for the last few widths, until the text, the
// contents margins or the font change.
class PlainTextLabel : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override {
        if (text() != text_ || contentsMargins() != margins_) {
            forget();
            text_ = text();
            margins_ = contentsMargins();
        }
        for (const Known& k : known_) {
            if (k.width == width) {
                return k.height;
            }
        }
        const int height = QLabel::heightForWidth(width);
        known_[next_] = {width, height};
        next_ = (next_ + 1) % known_.size();
        return height;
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
    void forget() const { known_.fill(Known{}); }
    mutable std::array<Known, 4> known_{};
    mutable size_t next_ = 0;
    mutable QString text_;
    mutable QMargins margins_;
};

} // namespace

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
