/*
 * Shows how long a wait has lasted, working from a clock and a start time. Each tick takes the
 * words from the time elapsed, asks for a repaint and starts a single-shot timer for the next, so
 * lateness does not add up from tick to tick. Showing the row begins this chain and hiding it
 * stops the timer; setSince moves the start and ticks at once.
 */
#include "Assistant/WaitingRow.hpp"

#include "Theme/Theme.hpp"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace corvane::app {

namespace {

constexpr double firstTick = 0.3;

} // namespace

std::function<WaitingRow::Clock::time_point()>
WaitingRow::orSystemClock(std::function<Clock::time_point()> now) {
    if (now) {
        return now;
    }
    return [] { return Clock::now(); };
}

WaitingRow::WaitingRow(std::function<Clock::time_point()> now, QWidget* parent)
    : QWidget(parent), now_(orSystemClock(std::move(now))) {
    setObjectName(QStringLiteral("assistant.waiting"));
    setAccessibleName(QStringLiteral("The assistant is thinking"));
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    since_ = TimePoint(now_());
}

WaitingRow::TimePoint WaitingRow::now() const {
    return TimePoint(now_ ? now_() : Clock::now());
}

// A start later than d counts as 0 s, so no negative number is shown. Seconds are cut, not
// rounded: 2.99 gives no number, 3.3 gives 3s.
QString WaitingRow::words(TimePoint since, TimePoint d) {
    const double elapsed = (d - since).count();
    const auto n = elapsed > 0 ? static_cast<long long>(std::floor(elapsed)) : 0;
    return n < 3 ? QStringLiteral("thinking\u2026") : QStringLiteral("thinking\u2026 %1s").arg(n);
}

void WaitingRow::setSince(TimePoint since) {
    if (since == since_) {
        return;
    }
    since_ = since;
    tick();
}

// Shows what the time calls for, then waits for the next tick: since + 0.3 s, + 1.3 s, ...
void WaitingRow::tick() {
    const double elapsed = (now() - since_).count();
    const QString before = shown_;
    shown_ = elapsed < firstTick ? QString() : words(since_, now());
    ++spin_;
    // Words on show need a repaint even when unchanged, as the spinner has moved; words just
    // emptied need one to clear the row.
    if (shown_ != before || !shown_.isEmpty()) {
        update();
    }
    schedule();
}

void WaitingRow::schedule() {
    if (!isVisible()) {
        return;
    }
    const double elapsed = (now() - since_).count();
    // At 1.5 s elapsed this gives 0.3 + 1 + 1 = 2.3, a wait of 800 ms. The wait is rounded up so
    // that it does not end short of the tick.
    const double next = elapsed < firstTick ? firstTick : firstTick + std::floor(elapsed - firstTick) + 1.0;
    timer_.start(static_cast<int>(std::ceil((next - elapsed) * 1000.0)));
}

void WaitingRow::showEvent(QShowEvent*) {
    tick();
}

void WaitingRow::hideEvent(QHideEvent*) {
    timer_.stop();
}

QSize WaitingRow::sizeHint() const {
    return {120, QFontMetrics(Theme::Font::valueSmall()).height() + 2};
}

void WaitingRow::paintEvent(QPaintEvent*) {
    if (shown_.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A small spinner: a ring with one brighter arc that moves with each tick.
    const int d = QFontMetrics(Theme::Font::valueSmall()).height() - 4;
    const QRectF ring(1, (height() - d) / 2.0, d, d);
    p.setPen(QPen(Theme::border(), 1.5));
    p.drawEllipse(ring);
    p.setPen(QPen(Theme::inkFaint(), 1.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts in sixteenths of a degree, counter-clockwise from three o'clock, so the minus
    // signs turn the arc a quarter clockwise per tick.
    p.drawArc(ring, (90 - spin_ * 90) * 16, -100 * 16);
    p.setFont(Theme::Font::valueSmall());
    p.setPen(Theme::inkFaint());
    p.drawText(QRect(d + 7, 0, width() - d - 7, height()), Qt::AlignLeft | Qt::AlignVCenter, shown_);
}

} // namespace corvane::app
