/*
 * Builds the controls of one gain element once, from what the element supports, then keeps them in
 * line with the session's capture. Input goes out through the session as a gain or automatic-gain
 * write; what is shown comes back through refresh(), from the capture and any drag in progress. An
 * element gets either a choice of two values or a slider with its scale, so the pointers of the
 * other kind stay null and refresh() tests them first. Pointer and assistive technology both end
 * in the slider's onChange, and so in the same write.
 */
#include "Radio/GainControl.hpp"

#include "CorvaneClient/Display/DeviceWords.hpp"
#include "Radio/GainSlider.hpp"
#include "Radio/MenuParts.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane::app {

// The handlers connected here run long after the call, so they read element_, the copy, and not
// the parameter. The session is held by reference and must outlive the control.
GainControl::GainControl(AppSession& session, const corvane::v1::GainElement& element, size_t elementCount,
                         QWidget* parent)
    : QWidget(parent), session_(session), element_(element) {
    const QString id = qText(GainWords::identifier(element));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* titleRow = new QHBoxLayout();
    QLabel* title = menuText(Theme::Font::label(), Theme::inkSecondary(), this);
    title->setText(qText(GainWords::title(element, elementCount)));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    if (element.supports_auto()) {
        autoChoice_ =
            new SegmentedChoice(id + QStringLiteral(".auto"),
                                {QStringLiteral("Auto"), QStringLiteral("Manual")}, this, title->text());
        autoChoice_->setFixedWidth(130);
        titleRow->addWidget(autoChoice_);
        // Clicks only: a refresh that flips the segment must not write a gain.
        connect(autoChoice_->group(), &QButtonGroup::idClicked, this, [this](int id) {
            // Id 0 is the first segment, Auto, matching the index refresh() checks.
            if (id == 0) {
                session_.setGainAuto(element_.name());
            } else {
                // Manual has no call of its own: writing the value now on show is what selects it,
                // so the user starts from the number already seen.
                session_.setGain(element_.name(), shown());
            }
        });
    }
    column->addLayout(titleRow);

    QLabel* description = menuText(Theme::Font::footnote(), Theme::inkFaintest(), this, true);
    description->setText(qText(GainWords::description(element)));
    column->addWidget(description);

    if (GainWords::twoValued(element)) {
        const auto choice = GainWords::choice(element);
        values_ =
            new SegmentedChoice(id, {qText(choice.lowText), qText(choice.highText)}, this, title->text());
        column->addWidget(values_);
        connect(values_->group(), &QButtonGroup::idClicked, this, [this](int id) {
            const auto c = GainWords::choice(element_);
            // The low value's text was given first, so id 0 writes the low value and id 1 the high
            // one.
            session_.setGain(element_.name(), id == 0 ? c.low : c.high);
        });
    } else {
        auto* group = new QWidget(this);
        identifiedGroup(group, id);
        auto* inside = new QVBoxLayout(group);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->setSpacing(4);
        slider_ = new GainSlider(group);
        slider_->setObjectName(id + QStringLiteral(".slider"));
        slider_->setAccessibleName(title->text());
        inside->addWidget(slider_);
        auto* scale = new QHBoxLayout();
        low_ = menuText(Theme::Font::valueSmall(), Theme::inkFaint(), group);
        middle_ = menuText(Theme::Font::valueSmall(), Theme::inkTertiary(), group);
        middle_->setObjectName(id + QStringLiteral(".value"));
        high_ = menuText(Theme::Font::valueSmall(), Theme::inkFaint(), group);
        scale->addWidget(low_);
        scale->addStretch(1);
        scale->addWidget(middle_);
        scale->addStretch(1);
        scale->addWidget(high_);
        inside->addLayout(scale);
        column->addWidget(group);
        // The drag shows under the pointer and sends nothing; the release sends one write.
        slider_->onChange = [this](double db, bool ended) {
            // Emptied at the release before refresh() runs below, so the control reads the capture
            // again. Moves to 10 and 12 and a release at 12 hold 10, then 12, then nothing, with
            // one setGain of 12.
            dragging_ = ended ? std::nullopt : std::optional(db);
            if (ended) {
                session_.setGain(element_.name(), db);
            }
            refresh();
        };
        // Each step or set value is one release there: one gain written, snapped as a drag snaps.
        const auto ticks = GainSliderMath::ticks(element);
        // An element without a step of its own gets a twentieth of its range: 0 to 50 dB gives
        // 2.5.
        double step = element.step_db() > 0
                          ? element.step_db()
                          : (GainSliderMath::hi(element) - GainSliderMath::lo(element)) / 20;
        if (ticks.size() > 1) {
            // The smallest gap of the table: a step never jumps a value.
            step = ticks.back() - ticks.front();
            for (size_t i = 1; i < ticks.size(); ++i) {
                step = std::min(step, ticks[i] - ticks[i - 1]);
            }
        }
        adjustable(slider_, AccessibleValue{
                                [this] { return shown(); },
                                [this](double v) {
                                    const double now = shown();
                                    // With the values 0, 10 and 13 the step is 3, so an increase
                                    // from 0 asks for 3. If that snaps back to 0, the test below
                                    // sees no progress and takes the neighbour, 10.
                                    double db = GainSliderMath::snap(element_, v);
                                    // A step smaller than the gap to the next value still moves to it.
                                    if (v > now && db <= now) {
                                        db = GainSlider::neighbour(element_, now, +1);
                                    } else if (v < now && db >= now) {
                                        db = GainSlider::neighbour(element_, now, -1);
                                    }
                                    slider_->onChange(db, true);
                                },
                                GainSliderMath::lo(element),
                                GainSliderMath::hi(element),
                                step,
                                [this] { return middle_->text(); },
                            });
    }
    if (element.supports_auto()) {
        QLabel* hint = menuText(Theme::Font::footnote(), Theme::inkFaintest(), this, true);
        hint->setText(QString::fromUtf8(GainWords::hint));
        column->addWidget(hint);
    }
    // Comes last, when every control exists: it fills in the scale's texts, the knob and the
    // checked segments, which the code above leaves unset.
    refresh();
}

// Takes the same three inputs as refresh(), so a switch to Manual or an accessibility step starts
// from the number on display.
double GainControl::shown() const {
    return GainWords::shown(dragging_, GainWords::state(session_.capture(), element_.name()), element_);
}

void GainControl::refresh() {
    const auto gain = GainWords::state(session_.capture(), element_.name());
    const bool isAuto = GainWords::isAuto(gain, element_);
    const double db = GainWords::shown(dragging_, gain, element_);
    if (autoChoice_) {
        autoChoice_->setChecked(isAuto ? 0 : 1);
    }
    if (values_) {
        values_->setChecked(GainWords::chosen(GainWords::choice(element_), db));
    }
    if (slider_) {
        // A failure held by the session goes in as the clipping flag, which outranks the dimming
        // of automatic gain in the knob's colour.
        slider_->set(element_, db, isAuto, session_.fields().failure.has_value());
        // The three scale labels are made together with the slider, so the one test of slider_
        // covers them too.
        const auto s = GainWords::scale(element_, isAuto, gain, db);
        low_->setText(qText(s.low));
        middle_->setText(qText(s.middle));
        high_->setText(qText(s.high));
        // A new gain in dB, the number Orca reads; not each move of a drag.
        if (!dragging_) {
            // Must follow the setText calls: the spoken text is read from middle_, which would
            // otherwise still hold the previous gain.
            tellChanges(slider_);
        }
    }
}

} // namespace corvane::app
