#pragma once

#include "Theme/FadingItem.hpp"

#include <functional>

namespace corvane::app {

// A toolbar button whose real look comes later: a rounded panel with its name, taking clicks.
class ToolbarStandIn : public FadingItem {
public:
    ToolbarStandIn(const QString& name, const QString& id, QSize size, QWidget* parent = nullptr);
    std::function<void()> clicked;
    // Drawn at all (an assistant toggle draws nothing without a provider).
    void setDrawn(bool drawn);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString name_;
    bool drawn_ = true;
};

} // namespace corvane::app
