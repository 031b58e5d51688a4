#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>

namespace corvane::app {

class WindowFrameProbe;

// Where a probe reports the widget behind a mark. Holds it weakly; the probe holds the anchor weakly.
class WindowFrameAnchor {
public:
    QPointer<QWidget> view;
    // The view's rectangle in its window's coordinates while it is in a shown window.
    std::optional<QRectF> frame() const;
};

// A transparent child laid behind a mark: it takes no click and points its anchor at itself while
// it is in a window.
class WindowFrameProbe : public QWidget {
public:
    explicit WindowFrameProbe(std::shared_ptr<WindowFrameAnchor> anchor, QWidget* parent = nullptr);
    // Points the anchor here unless it already names a view that is in a window.
    void update();

protected:
    bool event(QEvent* event) override;

private:
    std::weak_ptr<WindowFrameAnchor> anchor_;
};

} // namespace corvane::app
