#pragma once

#include "CorvaneClient/Recordings/RecordingLibrary.hpp"

#include <QAbstractListModel>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::app {

// One painted item of the recordings page.
struct PageItem {
    enum class Kind {
        dayHeading,
        strip,
        columnHead,
        partRow,
        speechStatus,
        speechLine,
        moreNote,
        earlierHeading,
        earlierRow,
        end,
    };
    Kind kind = Kind::end;
    std::string key; // stable across rebuilds; the scroll position holds by it
    QString id;      // the item's identifier, IdRole
    int day = -1;    // into days()
    int row = -1;    // into the day's rows
    std::optional<SpeechLine> line;
    std::string text;
    int jobState = 0; // a status line's job state
    double above = 0;
    double below = 0;
    bool opened = false; // an earlier row's day is open
    friend bool operator==(const PageItem&, const PageItem&) = default;
};

// The page's flat list: recent days open, then "Earlier" and its rows, an opened one followed by
// its body.
class PageModel : public QAbstractListModel {
public:
    static constexpr int KindRole = Qt::UserRole + 2;

    struct Inputs {
        std::vector<DayRows> days;
        std::set<std::string> openedDays;
        std::set<std::string> truncated;
        // The shown lines of one part of a recording, in over order; none when it has none. The lines
        // stay the caller's until the build returns.
        std::function<const std::vector<SpeechLine>*(const std::string& jobID, int64_t part)> lines;
        // A recording's transcription status: the job's state and its words.
        std::function<std::optional<std::pair<int, std::string>>(const std::string& jobID)> status;
    };

    using QAbstractListModel::QAbstractListModel;
    // Items keep their rows when only their contents changed; a changed sequence of keys changes the
    // layout, each persistent index following its item's key. True when the rows changed.
    bool build(Inputs inputs);
    static std::vector<PageItem> items(const Inputs& inputs, const std::vector<DayRows>& days);

    const std::vector<DayRows>& days() const { return days_; }
    const std::vector<PageItem>& items() const { return items_; }
    const PageItem& item(int i) const { return items_[size_t(i)]; }
    const PartRow* partRow(const PageItem& item) const;
    const DayRows* day(const PageItem& item) const;
    // The first item of that identifier, else -1.
    int indexOf(const QString& id) const;
    // The part row of that URI, else -1.
    int rowOfPart(const std::string& uri) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<DayRows> days_;
    std::vector<PageItem> items_;
    // By URI, viewing the URIs held in days_.
    std::unordered_map<std::string_view, int> partRows_;
};

} // namespace corvane::app
