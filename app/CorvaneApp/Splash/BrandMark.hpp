#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <optional>

class QPainter;

namespace corvane::app {

// The brand mark: a ring around a filled dot, centred in a size × size square.
struct BrandMark {
    double size = 13;
    std::optional<double> lineWidth; // size × 1.2 / 13 when absent
    QColor colour;

    double strokeWidth() const { return lineWidth.value_or(size * 1.2 / 13); }
    double ringRadius() const { return (size - strokeWidth()) / 2; }
    double dotDiameter() const { return size * 3 / 13; }
    // Paints the mark centred on the point.
    void paint(QPainter& painter, QPointF centre) const;
};

// A circle of radius around the centre of rect, stroked with lineWidth (miter limit 10): filling
// the path paints that stroke. Negative values count as 0.
QPainterPath ringPath(const QRectF& rect, double radius, double lineWidth);

// The mark as a widget of its own size, for the toolbar's title; its opacity fades it.
class BrandMarkView : public QWidget {
public:
    explicit BrandMarkView(BrandMark mark, QWidget* parent = nullptr);
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BrandMark mark_;
    double opacity_ = 1;
};

} // namespace corvane::app
