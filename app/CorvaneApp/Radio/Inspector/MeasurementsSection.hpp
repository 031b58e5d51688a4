#pragma once

#include <QWidget>

namespace corvane::app {

class AppSession;
class DisclosureRow;

// The collapsible measurements at the foot of the inspector: power, floor, audio, peaks, radio peak
// and clipping. Whether it is open is the user's choice across launches, read when it is built and
// written on each click.
class MeasurementsSection : public QWidget {
public:
    static constexpr const char* openKey = "inspector.measurementsOpen";

    explicit MeasurementsSection(AppSession& session, QWidget* parent = nullptr);
    DisclosureRow* row() const { return row_; }

private:
    DisclosureRow* row_;
};

} // namespace corvane::app
