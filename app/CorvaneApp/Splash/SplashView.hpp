#pragma once

#include "Splash/SplashValues.hpp"
#include "Splash/WindowFrameProbe.hpp"

#include <QWidget>

#include <memory>

namespace corvane::app {

class WindowFrameProbe;

// The opening splash over the window below its menu bar: the ground, the toolbar's band, and the
// mark, ring, word and tagline in the middle, drawn as its values say. The main window animates
// the values from phase to phase.
class SplashView : public QWidget {
public:
    SplashView(std::shared_ptr<WindowFrameAnchor> markAnchor, QWidget* parent = nullptr);

    // The toolbar's height: the band the splash paints in chrome while it leaves.
    void setTopInset(int inset);
    int topInset() const { return top_; }
    void setValues(const SplashValues& values);
    const SplashValues& values() const { return values_; }
    // The length of the splash's diagonal, toolbar included.
    double diagonal() const;
    // The 26 × 26 slot of the mark, in the splash's coordinates.
    QRectF markSlot() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layout {
        double baseline = 0; // of the row
        double rowLeft = 0;
        double wordLeft = 0;
        double taglineCentre = 0;
    };
    Layout layout() const;

    SplashValues values_;
    int top_ = 0;
    WindowFrameProbe* probe_;
};

} // namespace corvane::app
