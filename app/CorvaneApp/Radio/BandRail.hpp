#pragma once

#include "CorvaneClient/Display/RailGeometry.hpp"
#include "Session/Field.hpp"

#include <QObject>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace corvane::app {

class AppSession;
class BandRail;

// One mark of the rail as assistive technologies and tests reach it: not a widget (ten thousand
// bookmarks would be ten thousand widgets), named by its identifier, with its help, its box on the
// rail and its default action.
class RailMarkItem : public QObject {
public:
    RailMarkItem(BandRail& rail, QObject* parent);
    const RailMark& mark() const { return mark_; }
    void setMark(const RailMark& mark, const RailBox& box);
    QString help() const;
    const RailBox& box() const { return box_; }
    // Tunes to the mark.
    void press();

private:
    BandRail& rail_;
    RailMark mark_;
    RailBox box_;
};

// The rail's thumb, an adjustable slider for assistive technologies.
class RailThumbItem : public QObject {
public:
    RailThumbItem(BandRail& rail, QObject* parent);
    QString value() const;
    void adjust(bool up);
    // The view's centre as a number, the range it moves in and one step of it, all in Hz; zero
    // without a visible range.
    double centreHz() const;
    std::pair<double, double> bounds() const;
    double stepHz() const;
    // Moves the view's centre there, as a drag released there does.
    void moveTo(double centreHz);

private:
    BandRail& rail_;
};

// The strip in the middle of the band rail bar: the rail range as a line with the capture, the
// thumb, plan channels, sweep hits, bookmarks, the tuned frequency and the edge frequencies. A
// click tunes to the nearest mark within 5 pt, else to the snapped frequency under the pointer; a
// horizontal drag pans the view and pushes the capture along once the view would leave it.
class BandRail : public QWidget {
public:
    // The rail's line starts this far inside the widget, so the chevrons and the marks at its ends
    // are drawn whole.
    static constexpr double inset = 6;

    explicit BandRail(AppSession& session, QWidget* parent = nullptr);
    ~BandRail() override;

    AppSession& session() const { return session_; }
    const RailTicksFound& ticks() const { return ticks_; }
    // The marks as their items, in click order; the thumb.
    std::vector<RailMarkItem*> markItems() const;
    RailThumbItem* thumbItem() const { return thumb_; }
    // Mark items made since the rail was built, for the benchmark of unchanged sessions.
    int marksMade() const { return marksMade_; }
    // The thumb's step for assistive technologies, and its move to a centre.
    void adjust(bool up);
    void moveViewTo(int64_t centreHz);
    // A mark's default action.
    void press(const RailMark& mark);
    std::optional<HzRange> range() const;
    // W: the line's width, and a point's x on it.
    double railWidth() const { return width() - 2 * inset; }
    // The tooltip over x: the nearest mark's help within 5 pt, as text; none away from the marks.
    std::optional<QString> tipAt(double x) const;

    // The rail's drawing at a size, for references and the benchmark.
    void paintRail(QPainter& p, double width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Marks again only when their sources change: the range, the band, the bookmarks or the sweep.
    void follow(bool sourcesChanged);
    // Tells assistive technologies of a new view centre.
    void tellCentre();
    RailContext context() const;
    void apply(const RailStep& step);

    AppSession& session_;
    RailTicksFound ticks_;
    std::optional<HzRange> ticksRange_;
    std::optional<std::string> ticksBand_;
    std::map<std::string, RailMarkItem*> items_;
    std::vector<RailMarkItem*> order_;
    RailThumbItem* thumb_;
    std::optional<double> toldCentre_;
    RailGesture gesture_;
    std::optional<double> pressX_;
    int marksMade_ = 0;
};

} // namespace corvane::app
