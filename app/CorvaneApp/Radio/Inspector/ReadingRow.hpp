#pragma once

#include "CorvaneClient/Readings/ReadingTexts.hpp"

#include <QWidget>

namespace corvane::app {

// One reading line: the label, then (dimmed while held) the gauge, the word and the number. The
// whole line carries the help as its tooltip.
class ReadingRow : public QWidget {
public:
    explicit ReadingRow(const QString& id, QWidget* parent = nullptr);

    // Repaints only when the line changed.
    void setLine(const ReadingLine& line);
    const ReadingLine& line() const { return line_; }
    // What assistive technologies read: "Signal: strong, −60 dBFS".
    QString spokenLine() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ReadingLine line_;
    bool set_ = false;
};

} // namespace corvane::app
