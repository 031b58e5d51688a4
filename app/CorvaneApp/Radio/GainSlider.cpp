/*
 * Turns pointer positions into valid gain values and draws the value it was last given. Press,
 * move and release go through report(), which maps x to a value, snaps it and calls onChange; the
 * knob moves only once the owner answers with set(). Drawing and pointer mapping use the same
 * margin and track width, so the knob stands where the pointer points.
 */
#include "Radio/GainSlider.hpp"

#include "CorvaneClient/Display/DeviceWords.hpp"
#include "Theme/Theme.hpp"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <iterator>

namespace corvane::app {

namespace {

constexpr double knob = 12;
// Both the knob's radius and the track's inset at either end, 6 px.
constexpr double margin = knob / 2;

} // namespace

GainSlider::GainSlider(QWidget* parent) : QWidget(parent) {
    // A click leaves the focus where it is; Tab reaches the slider, whose arrows step it.
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void GainSlider::set(const corvane::v1::GainElement& element, double db, bool dimmed, bool clipping) {
    element_ = element;
    db_ = db;
    dimmed_ = dimmed;
    clipping_ = clipping;
    update();
}

double GainSlider::neighbour(const corvane::v1::GainElement& element, double db, int direction) {
    const double lo = GainSliderMath::lo(element);
    const double hi = GainSliderMath::hi(element);
    const std::vector<double> ticks = GainSliderMath::ticks(element);
    // Both searches need ascending ticks. With 0, 10 and 20, a db of 10 goes up to 20 and down to
    // 0, never staying on itself; 12 goes to 20 or 10. At either end the end value is returned
    // again.
    if (!ticks.empty()) {
        if (direction > 0) {
            const auto above = std::upper_bound(ticks.begin(), ticks.end(), db);
            return above == ticks.end() ? ticks.back() : *above;
        }
        const auto below = std::lower_bound(ticks.begin(), ticks.end(), db);
        return below == ticks.begin() ? ticks.front() : *std::prev(below);
    }
    // Without a table: the element's step, else a twentieth of its range.
    const double step = element.step_db() > 0 ? element.step_db() : (hi - lo) / 20;
    // Clamped before it is snapped: over 0 to 40 without a step, 39 upwards gives 41, then 40.
    return GainSliderMath::snap(element, std::clamp(db + direction * step, lo, hi));
}

// A widget 200 px wide has a track of 188.
double GainSlider::trackWidth() const {
    return width() - 2 * margin;
}

// x = 0 is the track's left end, not the widget's, and the knob reaches 6 px beyond either end.
// The caller therefore shifts the painter by the margin first, as paintEvent does.
void GainSlider::paint(QPainter& p, const corvane::v1::GainElement& element, double db, bool dimmed,
                       bool clipping, double width) {
    p.setRenderHint(QPainter::Antialiasing);
    const double mid = 7;
    p.fillRect(QRectF(0, mid - 1, width, 2), Theme::border());
    for (double v : GainSliderMath::ticks(element)) {
        p.fillRect(QRectF(GainSliderMath::x(element, v, width), mid - 3, 1, 6), Theme::borderStrong());
    }
    p.setPen(Qt::NoPen);
    p.setBrush(clipping ? Theme::recording() : dimmed ? Theme::inkMuted() : Theme::ink());
    p.drawEllipse(QRectF(GainSliderMath::x(element, db, width) - margin, mid - margin, knob, knob));
}

void GainSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.translate(margin, 0);
    paint(p, element_, db_, dimmed_, clipping_, trackWidth());
}

void GainSlider::report(double x, bool ended) {
    if (onChange) {
        // Undoes that shift: in a widget 200 px wide, a pointer at 6 maps to track position 0 and
        // one at 194 to 188, the right end.
        onChange(GainSliderMath::snap(element_, GainSliderMath::value(element_, x - margin, trackWidth())),
                 ended);
    }
}

void GainSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        report(event->position().x(), false);
    }
}

void GainSlider::mouseMoveEvent(QMouseEvent* event) {
    // Both tests count: the press must have begun on this slider and the left button must still be
    // down.
    if (pressed_ && (event->buttons() & Qt::LeftButton)) {
        report(event->position().x(), false);
    }
}

void GainSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed_) {
        // Cleared before the report, so the press is already over while the owner's handler runs.
        pressed_ = false;
        report(event->position().x(), true);
    }
}

} // namespace corvane::app
