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
class SavePanel;

// The recordings page's scrolling list: clicks go to the session, the rows in view ask for their
// level graphs after each paint, and a transcript line can be scrolled to the centre.
class PageView : public IdentifiedList {
public:
    PageView(AppSession& session, PageModel& model, SavePanel*& panel, QWidget* parent = nullptr);
    PageDelegate& delegate() const { return *delegate_; }
    // Animates the scroll bar so the item lies in the middle; false when it is not there.
    bool centre(const QString& id);
    // 0 in tests.
    static int& scrollMilliseconds();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadVisibleGraphs();
    AppSession& session_;
    PageModel& model_;
    SavePanel*& panel_;
    PageDelegate* delegate_;
    bool graphsQueued_ = false;
    QPointer<QPropertyAnimation> scroll_;
};

} // namespace corvane::app
