#pragma once

#include "Radio/Sidebar/SidebarRow.hpp"

#include <QAbstractScrollArea>
#include <QPointer>

#include <map>
#include <vector>

namespace corvane::app {

// The sidebar's scrolling list over its lines: row widgets only for the lines in view, taken from
// a pool and kept by identifier, so a row whose name field is open survives a rebuild.
class SidebarList : public QAbstractScrollArea {
public:
    SidebarList(SidebarRow::Hooks hooks, QWidget* parent = nullptr);

    void setLines(std::vector<SidebarLine> lines);
    const std::vector<SidebarLine>& lines() const { return lines_; }
    // The row of that line when it is placed, else none.
    SidebarRow* row(const std::string& id) const;
    // Scrolls so the line shows; false when there is no such line.
    bool reveal(const std::string& id);
    int contentHeight() const { return offsets_.empty() ? 0 : offsets_.back(); }
    size_t placedCount() const { return placed_.size(); }
    // The control Tab reaches the rows from.
    void setTabAfter(QWidget* before);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void measure();
    void place();
    std::string keyOf(size_t index) const;
    void followTabOrder();
    // Gives the focus back to where it was when the name field it was left in opened, while that
    // control still takes it, else to the row of the line it was on (by key, else by its bookmark).
    void keepFocusOn(const std::string& key, const std::string& bookmarkID, QWidget* from, const std::string& fromKey);
    // Moves the focus from that row to the next row that acts, by one line down or up.
    bool stepFocus(const SidebarRow* from, int by);

    SidebarRow::Hooks hooks_;
    std::vector<SidebarLine> lines_;
    // offsets_[i] is where line i starts; one more entry holds the end.
    std::vector<int> offsets_;
    int measuredWidth_ = -1;
    std::map<std::string, SidebarRow*> placed_;
    std::vector<SidebarRow*> pool_;
    QPointer<QWidget> tabAfter_;
};

} // namespace corvane::app
