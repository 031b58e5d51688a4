#pragma once

#include <QWidget>

namespace corvane::app {

// A view whose real drawing comes later: its panel and its name, at the size the layout gives it.
class PlaceholderView : public QWidget {
public:
    PlaceholderView(const QString& name, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane::app
