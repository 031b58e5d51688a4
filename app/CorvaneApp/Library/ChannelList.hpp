#pragma once

#include "CorvaneClient/Recordings/RecordingLibrary.hpp"
#include "Library/IdentifiedList.hpp"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// The sidebar's shown channels, one row each, named "library.channel.<id>".
class ChannelListModel : public QAbstractListModel {
public:
    static constexpr int ChannelRole = Qt::UserRole + 2;
    using QAbstractListModel::QAbstractListModel;
    // Rows move only when the ids change; otherwise the rows repaint in place.
    void set(std::vector<RecordingChannel> channels, std::optional<std::string> selected, RecordingTime now,
             Calendar calendar);
    const std::vector<RecordingChannel>& channels() const { return channels_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    struct Row {
        const RecordingChannel* channel = nullptr;
        bool selected = false;
        QString title;
        QString subtitle;
        bool titleIsFrequency = false;
    };
    Row row(int index) const;

private:
    std::vector<RecordingChannel> channels_;
    std::vector<std::string> subtitles_;
    std::optional<std::string> selected_;
};

// Paints a channel row: title, subtitle, the recording dot while it records.
class ChannelDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    static int rowHeight();
    // A row as assistive technologies read it: a button named by its title, its texts inside.
    static IdentifiedList::Reading reading(const QModelIndex& index, const QRect& rect);
};

} // namespace corvane::app
