#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace corvane::app {

class BrandMarkView;
class WindowFrameAnchor;

// The toolbar's title: the small brand mark and the name; each fades by its own flag.
class BrandTitle : public QWidget {
public:
    BrandTitle(std::shared_ptr<WindowFrameAnchor> markAnchor, QWidget* parent = nullptr);
    void setMarkOpacity(double opacity);
    void setWordOpacity(double opacity);
    double markOpacity() const;
    double wordOpacity() const { return wordOpacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BrandMarkView* mark_;
    double wordOpacity_ = 1;
    int wordLeft_ = 0;
};

} // namespace corvane::app
