#pragma once

#include "CorvaneClient/Display/ChartMouse.hpp"
#include "CorvaneClient/Display/Columns.hpp"
#include "CorvaneClient/Display/WaterfallUniforms.hpp"

#include <QWidget>

class QLabel;

#include <optional>

namespace corvane::app {

class AppSession;
class ChartCatcher;
class EmptyWords;
class PointerOverlay;
class TunedBand;
class WaterfallRenderer;

// The waterfall pane: the GL renderer filling it below a 1 px border along its top (or, where the
// display offers no GL 3.3 / ES 3.0, nothing), the tuned band and the pointer line, the "No
// waterfall" card when the renderer cannot draw, and a catcher whose gestures tune the session. The
// renderer is a window above the pane's widgets: it draws the overlays and feeds the catcher's mouse. It
// maps the visible window onto the capture's span for the renderer and picks the ramp's floor and
// fade: from the channel's squelch per bin when there is one, fading the 6 dB under it.
class WaterfallView : public QWidget {
public:
    static constexpr float rangeDB = 40;
    static constexpr float squelchFadeDB = 6;

    explicit WaterfallView(AppSession& session, QWidget* parent = nullptr);

    // The spectrum feed appended rows to its waterfall buffer.
    void rowsArrived();
    // A widget of the window lies over the pane (the splash): the renderer's window, which sits
    // above every widget, stays hidden meanwhile.
    void setCovered(bool covered);
    // A strip of the window lies over the pane's bottom px rows (the notice strip): the renderer's
    // window ends above it.
    void setCoveredBelow(int px);
    // The spectrum feed changed: its held floor sets the ramp's floor; rows, when it appended some.
    void feedChanged(bool rows);

    // Where hz lies in the held capture's span, 0 at its low edge and 1 at its high, clamped: 0 for
    // no frequency, 1 without a capture or a sample rate.
    static float fraction(const AppSession& session, std::optional<uint64_t> hz);
    static WaterfallInputs inputsOf(const AppSession& session);

    std::optional<Columns> columns() const;
    const WaterfallInputs& inputs() const { return inputs_; }
    const std::optional<ChartPoint>& pointer() const { return pointer_; }
    // None where the display cannot carry the GL waterfall.
    WaterfallRenderer* renderer() const { return renderer_; }
    EmptyWords* card() const { return card_; }
    ChartCatcher* catcher() const { return catcher_; }
    TunedBand* tunedBand() const { return tunedBand_; }
    PointerOverlay* pointerOverlay() const { return pointerOverlay_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void showProblem(const QString& text);

    AppSession& session_;
    WaterfallRenderer* renderer_ = nullptr;
    QWidget* glPane_ = nullptr; // the renderer's window container
    QWidget* border_;
    TunedBand* tunedBand_;
    PointerOverlay* pointerOverlay_;
    EmptyWords* card_;
    QLabel* detail_ = nullptr;
    ChartCatcher* catcher_;
    WaterfallInputs inputs_;
    std::optional<ChartPoint> pointer_;
    // The renderer's problem, or why there is no renderer; shown once, for the view's life.
    std::optional<QString> problem_;
    bool covered_ = false;
    int coveredBelow_ = 0;
};

} // namespace corvane::app
