#pragma once

#include <corvane/v1/control.pb.h>

#include <QWidget>

#include <optional>

class QLabel;

namespace corvane::app {

class AppSession;
class GainSlider;
class SegmentedChoice;

// One gain element's row of the device menu: its title and purpose, Auto | Manual where the element
// has automatic gain, and a slider (one write at the release) or a choice of its two values. It
// keeps only the value being dragged; everything else it reads again on refresh, in place.
class GainControl : public QWidget {
public:
    GainControl(AppSession& session, const corvane::v1::GainElement& element, size_t elementCount,
                QWidget* parent = nullptr);
    // What the capture reports now; a drag in progress keeps its value.
    void refresh();
    GainSlider* slider() const { return slider_; }

private:
    double shown() const;

    AppSession& session_;
    corvane::v1::GainElement element_;
    std::optional<double> dragging_;
    SegmentedChoice* autoChoice_ = nullptr;
    SegmentedChoice* values_ = nullptr;
    GainSlider* slider_ = nullptr;
    QLabel* low_ = nullptr;
    QLabel* middle_ = nullptr;
    QLabel* high_ = nullptr;
};

} // namespace corvane::app
