#pragma once

#include "CorvaneClient/Display/ChartMouse.hpp"
#include "CorvaneClient/Display/Columns.hpp"
#include "CorvaneClient/Display/SpectrumTrace.hpp"

#include <QLineF>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace corvane::app {

class AppSession;
class ChartCatcher;
class EdgeMarker;
class MaxHoldChip;
class PointerOverlay;
class TunedBand;

// The live spectrum over the visible range on an 80 dB scale hung from the held floor: grid, max
// hold, newest row and labels, with the tuned band, the pointer line, the max-hold chip and, while
// the tuned channel is out of view, the edge marker. It repaints when a row lands or what it shows
// changes; every gesture goes back to the session.
class SpectrumView : public QWidget {
public:
    explicit SpectrumView(AppSession& session, QWidget* parent = nullptr);

    // The overlays' columns; none without a capture, a visible range or a sample rate.
    std::optional<Columns> columns() const;
    ChartCatcher* catcher() const { return catcher_; }
    PointerOverlay* pointerOverlay() const { return pointerOverlay_; }
    // The labels of the last paint with their plates, none over another.
    struct DrawnLabel {
        QString text;
        QRectF plate;
    };
    const std::vector<DrawnLabel>& drawnLabels() const { return drawnLabels_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeEdgeMarker();

    AppSession& session_;
    TunedBand* tunedBand_;
    PointerOverlay* pointerOverlay_;
    ChartCatcher* catcher_;
    MaxHoldChip* chip_;
    EdgeMarker* edge_;
    // Kept between repaints, so one allocates nothing.
    std::vector<TracePoint> live_;
    std::vector<TracePoint> hold_;
    QList<QLineF> segments_;
    std::optional<ChartPoint> pointer_;
    std::vector<DrawnLabel> drawnLabels_;
};

} // namespace corvane::app
