#pragma once

#include <corvane/v1/control.pb.h>

#include <QWidget>

#include <functional>

namespace corvane::app {

// The painted slider of one gain element, 14 px high: a track, a tick per valid value and the
// knob at db. It snaps what it reports and reports at once: press (v, false), each move with the
// button held (v, false), release (v, true). It never moves its knob by itself.
class GainSlider : public QWidget {
public:
    explicit GainSlider(QWidget* parent = nullptr);
    // The valid value next to db upwards (direction > 0) or downwards, else db snapped: one step of
    // an arrow key or an accessibility Increase.
    static double neighbour(const corvane::v1::GainElement& element, double db, int direction);
    void set(const corvane::v1::GainElement& element, double db, bool dimmed, bool clipping);
    std::function<void(double db, bool ended)> onChange;
    QSize sizeHint() const override { return {200, 14}; }

    // The slider's drawing, for references.
    static void paint(QPainter& p, const corvane::v1::GainElement& element, double db, bool dimmed,
                      bool clipping, double width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void report(double x, bool ended);
    // The knob's centre stands 6 px in from either end, so the whole knob shows.
    double trackWidth() const;

    corvane::v1::GainElement element_;
    double db_ = 0;
    bool dimmed_ = false;
    bool clipping_ = false;
    bool pressed_ = false;
};

} // namespace corvane::app
