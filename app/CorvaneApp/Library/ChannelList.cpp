/*
 * Feeds the sidebar's channel rows from a stored list and draws them. set() stores the channels
 * with subtitles worked out for one moment, then chooses between a full reset and a repaint. row()
 * gathers what one row shows, and both paint() and reading() work from it. Those two share
 * channelRowBoxes, so the rectangles told to assistive technologies match the painted text.
 */
#include "Library/ChannelList.hpp"

#include "Library/LibraryWords.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>

namespace corvane::app {

// Subtitles depend on now as well as on the channel, so they are built first and compared too:
// unchanged channels can still need a repaint.
void ChannelListModel::set(std::vector<RecordingChannel> channels, std::optional<std::string> selected,
                           RecordingTime now, Calendar calendar) {
    std::vector<std::string> subtitles;
    subtitles.reserve(channels.size());
    for (const RecordingChannel& c : channels) {
        subtitles.push_back(c.subtitle(now, calendar));
    }
    // Same ids in the same order. The size test goes first because this std::equal reads as many
    // elements from channels_ as channels has.
    const bool sameRows = channels.size() == channels_.size() &&
                          std::equal(channels.begin(), channels.end(), channels_.begin(),
                                     [](const RecordingChannel& a, const RecordingChannel& b) { return a.id() == b.id(); });
    if (sameRows && channels == channels_ && subtitles == subtitles_ && selected == selected_) {
        return;
    }
    // A reset makes views drop their current item, so it is kept for changed ids. It has to open
    // before channels_ is replaced.
    if (!sameRows) {
        beginResetModel();
    }
    channels_ = std::move(channels);
    subtitles_ = std::move(subtitles);
    selected_ = std::move(selected);
    if (!sameRows) {
        endResetModel();
    } else if (!channels_.empty()) {
        // An empty list is left out, as its last row would be -1. Three channels give rows 0 to 2.
        Q_EMIT dataChanged(index(0), index(int(channels_.size()) - 1));
    }
}

int ChannelListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(channels_.size());
}

// The channel pointer aims into channels_ and holds only until the next set(). A row out of range
// gives a null channel, which callers test first.
ChannelListModel::Row ChannelListModel::row(int i) const {
    Row r;
    if (i < 0 || i >= int(channels_.size())) {
        return r;
    }
    const RecordingChannel& c = channels_[size_t(i)];
    r.channel = &c;
    r.selected = selected_ && *selected_ == c.id();
    r.title = LibraryWords::q(c.title());
    r.titleIsFrequency = !c.bookmarkName.has_value();
    r.subtitle = LibraryWords::q(subtitles_[size_t(i)]);
    return r;
}

QVariant ChannelListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(channels_.size())) {
        return {};
    }
    const RecordingChannel& c = channels_[size_t(index.row())];
    switch (role) {
    case IdentifiedList::IdRole:
        return QStringLiteral("library.channel.") + LibraryWords::q(c.id());
    case Qt::ToolTipRole:
        return LibraryWords::plainTip(LibraryWords::channelHelp(c));
    case Qt::AccessibleTextRole:
        return LibraryWords::q(c.title());
    default:
        return {};
    }
}

// Uses the same gaps of 6, 2 and 6 as channelRowBoxes. Line heights of 17.2 and 14.5 give 45.7,
// rounded up to 46.
int ChannelDelegate::rowHeight() {
    return int(std::ceil(6 + QFontMetricsF(Theme::Font::label()).height() + 2 +
                         QFontMetricsF(Theme::Font::footnote()).height() + 6));
}

QSize ChannelDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight()};
}

namespace {

// Where a channel row puts its title and subtitle, and its recording dot while it records.
struct ChannelRowBoxes {
    QRectF title;
    QRectF subtitle;
    QRectF dot;
};

// row.channel must not be null. In a row 240 wide starting at 0, text begins at 14 and may run to
// 226. While recording, the dot takes 220 to 226 and the text ends at 212, so its width falls from
// 212 to 198.
ChannelRowBoxes channelRowBoxes(const ChannelListModel::Row& row, const QRectF& r) {
    const QFont& titleFont = row.titleIsFrequency ? Theme::Font::labelMono() : Theme::Font::label();
    const QFontMetricsF tm(titleFont);
    const QFontMetricsF fm(Theme::Font::footnote());
    ChannelRowBoxes b;
    double right = r.right() - 14;
    if (row.channel->running) {
        b.dot = QRectF(right - 6, r.center().y() - 3, 6, 6);
        right -= 6 + 8;
    }
    const double width = std::max(0.0, right - (r.left() + 14));
    b.title = QRectF(r.left() + 14, r.top() + 6, width, tm.height());
    b.subtitle = QRectF(r.left() + 14, b.title.bottom() + 2, width, fm.height());
    return b;
}

} // namespace

void ChannelDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast needs an index straight from a ChannelListModel; a proxy model in between would
    // break it.
    const auto* model = static_cast<const ChannelListModel*>(index.model());
    const ChannelListModel::Row row = model->row(index.row());
    if (row.channel == nullptr) {
        return;
    }
    p->save();
    const QRectF r = option.rect;
    if (row.selected) {
        p->fillRect(r, Theme::raised());
    }
    const QFont& titleFont = row.titleIsFrequency ? Theme::Font::labelMono() : Theme::Font::label();
    const QFontMetricsF tm(titleFont);
    const QFontMetricsF fm(Theme::Font::footnote());
    const ChannelRowBoxes b = channelRowBoxes(row, r);
    if (row.channel->running) {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(Theme::accentRec());
        p->drawEllipse(b.dot);
    }
    p->setFont(titleFont);
    p->setPen(row.selected ? Theme::ink() : Theme::inkSecondary());
    p->drawText(b.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                tm.elidedText(row.title, Qt::ElideRight, b.title.width()));
    p->setFont(Theme::Font::footnote());
    p->setPen(Theme::inkFaint());
    p->drawText(b.subtitle, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                fm.elidedText(row.subtitle, Qt::ElideRight, b.subtitle.width()));
    p->restore();
}

IdentifiedList::Reading ChannelDelegate::reading(const QModelIndex& index, const QRect& rect) {
    IdentifiedList::Reading r;
    const auto* model = static_cast<const ChannelListModel*>(index.model());
    const ChannelListModel::Row row = model->row(index.row());
    if (row.channel == nullptr) {
        return r;
    }
    r.button = true;
    r.selected = row.selected;
    // Measured from 0,0 because an Element's rectangle is in item coordinates. r.name stays empty,
    // so readingOf fills it with the title.
    const QRectF local(0, 0, rect.width(), rect.height());
    const ChannelRowBoxes b = channelRowBoxes(row, local);
    r.inside.push_back({{}, row.title, false, b.title.toAlignedRect()});
    r.inside.push_back({{}, row.subtitle, false, b.subtitle.toAlignedRect()});
    return r;
}

} // namespace corvane::app
