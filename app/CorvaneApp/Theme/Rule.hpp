#pragma once

#include <QColor>
#include <QWidget>

namespace corvane::app {

// A line one point thick: a filled rectangle across its parent's layout.
class Rule : public QWidget {
public:
    Rule(Qt::Orientation orientation, QColor colour, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

} // namespace corvane::app
