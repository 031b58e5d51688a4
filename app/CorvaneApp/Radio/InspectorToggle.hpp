#pragma once

#include "Session/SessionWatch.hpp"
#include "Theme/FadingItem.hpp"

namespace corvane::app {

class AppSession;

// The toolbar button that shows or hides the channel inspector: the right-hand-pane glyph on a
// rounded tile, brighter while the inspector is shown.
class InspectorToggle : public FadingItem {
public:
    explicit InspectorToggle(AppSession& session, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void follow();
    AppSession& session_;
    SessionWatch watch_;
};

} // namespace corvane::app
