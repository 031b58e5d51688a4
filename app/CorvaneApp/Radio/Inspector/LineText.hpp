#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace corvane::app {

// One line of plain text (drawn, never read as markup), cut with an ellipsis at the end when the
// width is short. Screen readers read the whole text; a blank one is kept out of what they read.
class LineText : public QWidget {
public:
    LineText(const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setColour(const QColor& colour);
    const QString& text() const { return text_; }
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
