#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace corvane::app {

// Words that change many times a second (the played time): drawn at once, read by a screen reader
// when it asks, never announced as they change.
class TickLabel : public QWidget {
public:
    TickLabel(const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setColour(const QColor& colour);
    void setAlignment(Qt::Alignment alignment);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor colour_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace corvane::app
