#pragma once

#include "CorvaneClient/Readings/SidebarLines.hpp"
#include "Radio/Sidebar/SweepWords.hpp"
#include "Session/SessionWatch.hpp"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>
#include <set>
#include <string>

class QAbstractButton;
class QLineEdit;

namespace corvane::app {

class AppSession;
class PlanPickerView;
class SidebarList;

// The radio place's left column: the filter bar over one list that shows the band plan with its
// bookmarks, or the matches of the filter while it holds any text.
class SidebarView : public QWidget {
public:
    explicit SidebarView(AppSession& session, QWidget* parent = nullptr);
    ~SidebarView() override;

    QLineEdit* filter() const { return filter_; }
    SidebarList* list() const { return list_; }
    PlanPickerView* picker() const;
    // The inputs of the lines as the session reads now.
    SidebarLines::Inputs inputs() const;
    // Builds the lines again and places the rows in view.
    void rebuild();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void act(const SidebarLine& line);
    void menu(const SidebarLine& line, SidebarLine::MenuAction action);
    void followFilterFocus();
    void followPicker();
    void followSort();
    // Within a second of the picker closing, a focus the user did not click for is refused.
    bool unaskedAfterPicker(Qt::FocusReason reason) const;
    std::optional<Bookmark> stored(const std::string& id) const;
    void tellTuning(const std::string& name, uint64_t hz);
    // A bookmark just added opens its name field; how that field ends is told where the focus goes.
    void followNewBookmark();
    void renamed(const SidebarLine& line, const QString& typed);
    void renameEnded(const SidebarLine& line);

    AppSession& session_;
    QWidget* column_;
    QLineEdit* filter_;
    // The filter's words typed but not yet handed to the session: keys typed at a person's pace are
    // held until the typing pauses, so the rows change once for the word and a screen reader echoes
    // each key instead of losing it among the rows' changes.
    QTimer* filterHold_ = nullptr;
    QString heldFilter_;
    void flushFilter();
    QAbstractButton* sort_;
    QAbstractButton* add_;
    SidebarList* list_;
    QPointer<PlanPickerView> picker_;
    std::optional<std::string> pickerShownFor_;
    SweepWords sweepWords_;
    std::set<std::string> knownBookmarks_;
    std::optional<std::string> newBookmark_;
    std::optional<std::string> newBookmarkTold_;
    std::optional<std::chrono::steady_clock::time_point> pickerClosedAt_;
    SessionWatch linesWatch_;
    SessionWatch focusWatch_;
    SessionWatch pickerWatch_;
    SessionWatch sortWatch_;
};

} // namespace corvane::app
