/*
 * Draws a two-segment switch and reports the segment a person picks. The constructor builds one
 * checkable button per period and wires its click to setPeriod and then to the chosen callback, so
 * the callback finds the switch already on the new period. setPeriod stores the value in period_
 * and copies it into the checked states, which the segments paint from. Calling setPeriod directly
 * moves the selection without running the callback.
 */
#include "Assistant/PeriodSwitch.hpp"

#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace corvane::app {

class PeriodSwitch::Segment : public QAbstractButton {
public:
    Segment(UsageFold::Period period, QWidget* parent) : QAbstractButton(parent), period_(period) {
        const bool day = period == UsageFold::Period::day;
        setText(day ? QStringLiteral("By day") : QStringLiteral("By month"));
        setObjectName(day ? QStringLiteral("settings.ai.usage.period.day")
                          : QStringLiteral("settings.ai.usage.period.month"));
        // The bound period is the checked and selected segment of the two.
        accessibleSegment(this);
        setFont(Theme::Font::label());
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }
    UsageFold::Period period() const { return period_; }
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(text()) + 20, m.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::border());
            p.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        p.setPen(isChecked() ? Theme::ink() : Theme::inkTertiary());
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    UsageFold::Period period_;
};

PeriodSwitch::PeriodSwitch(std::function<void(UsageFold::Period)> chosen, QWidget* parent) : QWidget(parent) {
    identifiedGroup(this, QStringLiteral("settings.ai.usage.period"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    for (UsageFold::Period period : {UsageFold::Period::day, UsageFold::Period::month}) {
        auto* segment = new Segment(period, this);
        segments_.push_back(segment);
        row->addWidget(segment);
        QObject::connect(segment, &QAbstractButton::clicked, this, [this, segment, chosen] {
            // The click has already toggled the checkable button, so clicking the chosen segment
            // unchecks it; setPeriod checks it again and clears the other one. The callback runs
            // for such a repeated click too.
            setPeriod(segment->period());
            if (chosen) {
                chosen(segment->period());
            }
        });
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // No segment is checked until this runs; it shows the default, day, without calling chosen.
    setPeriod(period_);
}

void PeriodSwitch::setPeriod(UsageFold::Period period) {
    period_ = period;
    for (Segment* s : segments_) {
        s->setChecked(s->period() == period);
    }
}

void PeriodSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::border(), 1));
    p.setBrush(Theme::chrome());
    // Half a pixel in on each side, so the 1-wide stroke stays inside the widget instead of being
    // cut at its edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

} // namespace corvane::app
