#pragma once

#include "Library/IdentifiedList.hpp"
#include "Library/PageModel.hpp"

#include <QFont>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::app {

class AppSession;

// Paints the recordings page's items, reading playback, level graphs and the selection from the
// session at paint time, so a position tick repaints without a rebuild.
class PageDelegate : public QStyledItemDelegate {
public:
    static constexpr double inset = 24;
    static constexpr double speechIndent = 48;

    explicit PageDelegate(AppSession& session, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // An item as assistive technologies read it: part rows and earlier days are buttons, with the
    // texts, the dot of dropped samples and the "Play day" button inside them.
    IdentifiedList::Reading reading(const PageModel& model, int index, const QRect& item) const;
    // Named areas inside an item, in item coordinates.
    std::vector<std::pair<QString, QRect>> hitAreas(const PageModel& model, int index, const QRect& item) const;
    // The tooltip at a point of an item (item coordinates), as plain words; none outside clickable().
    QString toolTip(const PageModel& model, int index, QPoint at, const QRect& item) const;
    // The item's content box: the page inset and the item's own space above and below taken off.
    static QRectF content(const PageItem& item, const QRectF& rect);
    // Where the item takes a click and shows a tooltip: its content box, a transcript line's past the
    // indent. The page's side margins and the space between items take neither.
    static QRectF clickable(const PageItem& item, const QRectF& rect);
    // The hit area of "Play day" at the right of a heading or an open earlier row.
    static QRectF playDayRect(const QRectF& content);
    // A speech line's words box at that item width, and its wrapped height (cached).
    double lineHeight(const PageItem& item, double width) const;

    // Counts paints, for the benches and the repaint tests.
    mutable int paints = 0;

private:
    // One line of text in a font, cut to a width, laid out once: a position tick or a scroll back
    // paints the same words again.
    struct LineKey {
        QString text;
        QFont font;
        int width = 0;
        friend bool operator==(const LineKey&, const LineKey&) = default;
    };
    struct LineKeyHash {
        size_t operator()(const LineKey& k) const noexcept {
            return qHash(k.text) ^ (size_t(k.width) * 0x9E3779B9u);
        }
    };
    struct Line {
        QStaticText text;
        QSizeF size;
    };
    // Draws s on one line in the box, cut with an ellipsis when it is too wide; never as markup.
    void text(QPainter& p, const QRectF& box, const QFont& font, const QColor& colour, const QString& s,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) const;

    AppSession& session_;
    mutable std::unordered_map<std::string, double> heights_;
    mutable std::unordered_map<LineKey, Line, LineKeyHash> lines_;
    void paintDayHeading(QPainter& p, const PageModel& m, const PageItem& item, const QRectF& box) const;
    void paintStrip(QPainter& p, const PageModel& m, const PageItem& item, const QRectF& box) const;
    void paintColumnHead(QPainter& p, const QRectF& box) const;
    void paintPartRow(QPainter& p, const PageModel& m, const PageItem& item, const QRectF& box) const;
    void paintStatus(QPainter& p, const PageItem& item, const QRectF& box) const;
    void paintLine(QPainter& p, const PageItem& item, const QRectF& box) const;
    void paintEarlierRow(QPainter& p, const PageModel& m, const PageItem& item, const QRectF& box) const;
};

// The look of a part row now: whether it plays, and paused.
struct RowLook {
    bool playing = false;
    bool paused = false;
};
RowLook rowLook(const AppSession& session, const std::string& uri);

} // namespace corvane::app
