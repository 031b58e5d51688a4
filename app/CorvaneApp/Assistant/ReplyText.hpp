#pragma once

#include <QTextEdit>

#include <array>
#include <memory>
#include <optional>

class QTextDocument;

namespace corvane::app {

// A turn's words: plain text (markup stays visible and loads nothing), selectable, wrapping, with
// lineSpacing points between its lines, as high as its words at its width. It never scrolls: a
// wheel over it scrolls the transcript.
class ReplyText : public QTextEdit {
public:
    static constexpr int lineSpacing = 3;
    ReplyText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    // Room around the words inside the widget: a bubble's padding.
    void setPadding(const QMargins& padding);
    QMargins padding() const { return padding_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // As wide as its longest line, never wider than its maximum.
    QSize sizeHint() const override;
    // Its longest word wide, one line high.
    QSize minimumSizeHint() const override;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void spaceLines();
    void forget();
    // The text laid out at a text width; below 0, unwrapped.
    QSizeF measured(qreal textWidth) const;
    QString text_;
    struct Known {
        int width = -1;
        int height = 0;
    };
    mutable std::array<Known, 4> known_{};
    mutable size_t next_ = 0;
    QMargins padding_;
    mutable std::unique_ptr<QTextDocument> measure_;
};

} // namespace corvane::app
