#pragma once

#include "CorvaneClient/Readings/LogRows.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace corvane::app {

class AppSession;
class RecordingDot;

// A finished row's play or stop button, for the part it was drawn with.
class LogPlayButton : public QAbstractButton {
public:
    explicit LogPlayButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {18, 18}; }
    void setPart(const LogRows::Part& part);
    const LogRows::Part& part() const { return part_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LogRows::Part part_;
};

// One painted row to assistive technologies: its words, and its right-click menu as ShowMenu. It
// takes no clicks: they fall through to the rows' view.
class LogRowItem : public QWidget {
public:
    explicit LogRowItem(QWidget* parent);
    QString words;
    std::function<void()> showMenu; // none for a row without a menu
};

// The log's rows, painted one under another from the top; a play button and the recording dot are
// the only widgets in them, and each row (or the empty text) stands as one LogRowItem.
class LogRowsView : public QWidget {
public:
    static constexpr int rowHeight = 19;

    explicit LogRowsView(AppSession& session, QWidget* parent = nullptr);
    void setRows(std::vector<LogRows::Row> rows, std::optional<std::string> emptyWords);
    const std::vector<LogRows::Row>& rows() const { return rows_; }
    const std::optional<std::string>& emptyWords() const { return empty_; }
    QRect rowRect(size_t index) const;
    // The play buttons of the rows with a part, in row order.
    std::vector<LogPlayButton*> playButtons() const;
    // The rows as assistive technologies read them, in row order (the empty text as one).
    std::vector<LogRowItem*> rowItems() const;
    RecordingDot* writingDot() const { return dot_; }
    // The menu of the row at a point; none for a row without a part or no row.
    QMenu* menuAt(const QPoint& at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::optional<size_t> rowAt(const QPoint& at) const;
    QString tipAt(const QPoint& at) const;
    void place();
    void placeItems();
    void paintRow(QPainter& p, const LogRows::Row& row, const QRect& box) const;

    AppSession& session_;
    std::vector<LogRows::Row> rows_;
    std::optional<std::string> empty_;
    std::vector<LogPlayButton*> buttons_; // a pool; those past the rows with parts are hidden
    std::vector<LogRowItem*> items_;      // a pool, as the buttons
    RecordingDot* dot_;
};

} // namespace corvane::app
