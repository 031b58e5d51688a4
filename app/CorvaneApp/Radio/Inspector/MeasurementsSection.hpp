#pragma once

#include <QWidget>

namespace corvane::app {

class AppSession;

// The collapsible measurements: power, floor, audio, peaks, radio peak and clipping.
class MeasurementsSection : public QWidget {
public:
    explicit MeasurementsSection(AppSession& session, QWidget* parent = nullptr);

private:
    AppSession& session_;
};

} // namespace corvane::app
