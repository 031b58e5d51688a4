#pragma once

#include <QWidget>

#include <optional>

namespace corvane::app {

class AppSession;

// The column beside the waterfall: "now" at the top, a label every ten seconds of rows below it and
// a thin red bar beside the rows a kept recording of the tuned channel holds. The waterfall draws a
// ring row per device pixel at 30 rows a second, so ten seconds are 300 pixels. Empty without a
// held capture.
class WaterfallGutter : public QWidget {
public:
    static constexpr double tenSecondsOfPixels = 300;

    explicit WaterfallGutter(AppSession& session, QWidget* parent = nullptr);

    // The spacing of the labels and their count for a column height at a display scale.
    static double spacing(double displayScale);
    static int labelCount(double height, double displayScale);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppSession& session_;
};

} // namespace corvane::app
