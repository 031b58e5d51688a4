#pragma once

#include "Session/SessionWatch.hpp"

#include <QWidget>

#include <cstdint>

class QLabel;

namespace corvane::app {

class AppSession;
class BandRail;
class NeighbourButton;
class ZoomButton;

// The bar above the charts: the band's name, the button to the band below, the rail, the button
// to the band above and the two zoom buttons. Without a rail range a stretch stands for the rail
// and its buttons.
class BandRailView : public QWidget {
public:
    explicit BandRailView(AppSession& session, QWidget* parent = nullptr);

    BandRail* rail() const { return rail_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    // One zoom step, its outcome told.
    void zoom(uint64_t (*step)(uint64_t spanHz, uint64_t sampleRate, int64_t bins));

    AppSession& session_;
    QLabel* title_;
    NeighbourButton* below_;
    BandRail* rail_;
    NeighbourButton* above_;
    QWidget* stretch_;
    ZoomButton* zoomOut_;
    ZoomButton* zoomIn_;
    SessionWatch watch_;
};

} // namespace corvane::app
