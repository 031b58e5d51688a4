#pragma once

#include "CorvaneClient/Readings/ReadingTexts.hpp"

#include <QWidget>

namespace corvane::app {

// The on-air line: "Now" with the running time at the right, or "Idle · last heard …". Never dimmed.
class OnAirRow : public QWidget {
public:
    explicit OnAirRow(const QString& id, QWidget* parent = nullptr);

    // Repaints only when the line changed.
    void setLine(const OnAirLine& line);
    const OnAirLine& line() const { return line_; }
    // The status line as shown: the word, then " · " and the suffix when there is one.
    QString status() const;
    // What assistive technologies read: "On air: Now, 0:12".
    QString spokenLine() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnAirLine line_;
    bool set_ = false;
};

} // namespace corvane::app
