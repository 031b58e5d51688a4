#pragma once

#include "CorvaneClient/Display/RailGeometry.hpp"

#include <QAbstractButton>

#include <optional>

namespace corvane::app {

class AppSession;

// The button to the band next to the rail range: its name when near, else its edge frequency,
// with an arrow on the rail's side. Without a band it is hidden and takes no room. A click starts
// the band change as a task of the session and returns.
class NeighbourButton : public QAbstractButton {
public:
    NeighbourButton(AppSession& session, RailBar::Side side, QWidget* parent = nullptr);
    void setBand(const Band* band, const std::optional<HzRange>& from);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppSession& session_;
    RailBar::Side side_;
    std::optional<Band> band_;
    RailBar::Neighbour words_;
};

// A zoom button: a painted minus or plus on a raised 22 × 20 rounded box.
class ZoomButton : public QAbstractButton {
public:
    ZoomButton(bool in, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool in_;
};

} // namespace corvane::app
