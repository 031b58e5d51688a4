#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace corvane::app {

// One line of plain text, cut with an ellipsis at the end when the width is short. Screen readers
// read the whole text.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setColour(const QColor& colour);
    const QString& text() const { return text_; }
    // What is drawn: the text, cut with an ellipsis only where the width ends.
    QString shownText() const;
    // Always plain: the text is drawn, never read as markup.
    Qt::TextFormat textFormat() const { return Qt::PlainText; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    QString text_;
};

} // namespace corvane::app
