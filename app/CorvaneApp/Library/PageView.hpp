#pragma once

#include "Library/IdentifiedList.hpp"

#include <QPointer>

#include <optional>
#include <string>

class QPropertyAnimation;

namespace corvane::app {

class AppSession;
class PageDelegate;
class PageModel;
struct PartRow;
class SavePanel;

// The recordings page's scrolling list: clicks go to the session, the rows in view ask for their
// level graphs after a paint that shows other rows, and a transcript line can be scrolled to the
// centre. It paints its own ground, so a repainted row leaves the widgets under it alone.
class PageView : public IdentifiedList {
public:
    PageView(AppSession& session, PageModel& model, SavePanel*& panel, QWidget* parent = nullptr);
    PageDelegate& delegate() const { return *delegate_; }
    // Animates the scroll bar so the item lies in the middle; false when it is not there.
    bool centre(const QString& id);
    // 0 in tests.
    static int& scrollMilliseconds();
    // The rows in view ask for their graphs again after the next paint, as when they came on screen:
    // the graphs were dropped.
    void askGraphsAgain();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void doItemsLayout() override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    // What decides which rows are in view: the scroll, the viewport's size and the items' layout.
    struct Shown {
        int scroll = -1;
        QSize size;
        int layouts = -1;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    Shown shown() const;
    // What a click on the item does, at that identifier: a press of an assistive technology too.
    void act(const QModelIndex& index, const QString& id);
    // A part row's speech actions as a menu at that global point; nothing for other items.
    void showMenuAt(const QModelIndex& index, QPoint at);
    const PartRow* partOf(const QModelIndex& index) const;
    void loadVisibleGraphs();
    AppSession& session_;
    PageModel& model_;
    SavePanel*& panel_;
    PageDelegate* delegate_;
    bool graphsQueued_ = false;
    int layouts_ = 0;
    Shown asked_;
    QPointer<QPropertyAnimation> scroll_;
};

} // namespace corvane::app
