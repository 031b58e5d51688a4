/*
 * Shows the transmission log as painted rows, with real child widgets only where something must be
 * pressed, animated or read out. setRows takes the new rows, grows the pool of play buttons, has
 * place and placeItems assign buttons, dot and accessible items to rows, then repaints as little
 * as it can. Pooled widgets are hidden and reused, so what they hold must be set anew for the row
 * they now serve. Painting, tooltips and menus share rowRect and the column helpers, which keeps
 * the hit areas on top of what is drawn.
 */
#include "Radio/Inspector/LogRowsView.hpp"

#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Glyphs.hpp"
#include "Theme/NameField.hpp"
#include "Theme/PathGlyphs.hpp"
#include "Theme/Theme.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <iterator>

namespace corvane::app {

namespace {

// Columns of a row, from its leading edge.
constexpr int padding = 6;
constexpr int timeWidth = 52;
constexpr int lengthWidth = 40;
constexpr int middleLead = 8;
constexpr int trailingWidth = 20;
constexpr double dotSize = 6;

const QColor& inkOf(LogRows::Ink ink) {
    switch (ink) {
    case LogRows::Ink::accent:
        return Theme::accent();
    case LogRows::Ink::ink:
        return Theme::ink();
    case LogRows::Ink::inkSecondary:
        return Theme::inkSecondary();
    case LogRows::Ink::inkTertiary:
        // The break leads to the return below the switch, so a value outside the enum gets the
        // tertiary ink as well.
        break;
    }
    return Theme::inkTertiary();
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The middle takes what the fixed columns leave. In a row 300 wide at x 0 it runs from 6 + 52 + 40
// + 8 = 106 to 300 - 6 - 20 = 274, so it is 168 wide; a very narrow row gives 0. The + 1 is there
// because QRect::right() is the last pixel inside, not the edge.
QRect middleOf(const QRect& row) {
    const int left = row.left() + padding + timeWidth + lengthWidth + middleLead;
    const int right = row.right() + 1 - padding - trailingWidth;
    return QRect(left, row.top(), std::max(0, right - left), row.height());
}

QRect trailingOf(const QRect& row) {
    return QRect(row.right() + 1 - padding - trailingWidth, row.top(), trailingWidth, row.height());
}

QRect markerOf(const QRect& row) {
    return QRect(row.left() + 2, row.top(), 2, row.height());
}

// "14:02:11, 4.2 s, strong, tone 88.5 Hz, Cut by recording on": what the row shows, in its order.
QString rowWords(const LogRows::Row& row) {
    QStringList words{q(row.time), q(row.length)};
    // The painted row puts the name in place of the signal word, so both are told here: "Tower"
    // with "strong" gives "Tower, strong".
    words << (row.name ? q(*row.name) + QStringLiteral(", ") + q(row.signal) : q(row.signal));
    if (row.tone) {
        words << q(row.tone->words());
    }
    if (const auto marker = LogRows::markerWords(row.startMarker, row.endMarker)) {
        words << q(*marker);
    }
    return words.join(QStringLiteral(", "));
}

// Presents a row to screen readers as a list item. It reads words and showMenu from the item when
// asked, so placeItems can change them without telling this object. The menu action is offered
// only while the item has a menu, is enabled and is not hidden from accessibility.
class LogRowAccessible : public QAccessibleWidget {
public:
    explicit LogRowAccessible(LogRowItem* item)
        : QAccessibleWidget(item, QAccessible::ListItem), item_(item) {}
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? item_->words : QString();
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = false;
        if (hiddenFromAccessibility(item_)) {
            s.invisible = true;
        }
        return s;
    }
    QStringList actionNames() const override {
        return acts() ? QStringList{showMenuAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction() && acts()) {
            // Copied before the call, because a placeItems run during it would replace
            // item_->showMenu and destroy the function being executed.
            const auto show = item_->showMenu;
            show();
        }
    }

private:
    bool acts() const { return item_->showMenu && item_->isEnabled() && !hiddenFromAccessibility(item_); }
    LogRowItem* item_;
};

// Goes by the object's real type and ignores the class name. Null for other objects lets Qt go on
// to its other factories.
QAccessibleInterface* logRowFactory(const QString&, QObject* object) {
    if (auto* item = dynamic_cast<LogRowItem*>(object)) {
        return new LogRowAccessible(item);
    }
    return nullptr;
}

} // namespace

LogRowItem::LogRowItem(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The static initialiser runs for the first item only. Qt asks the factory installed last
    // before the earlier ones, so this one goes in after installAccessibility.
    static const bool installed = [] {
        installAccessibility();
        QAccessible::installFactory(logRowFactory);
        return true;
    }();
    (void)installed;
}

LogPlayButton::LogPlayButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("inspector.log.play"));
    // A click leaves the focus where it is; Tab reaches the button.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    setCursor(Qt::ArrowCursor);
}

void LogPlayButton::setPart(const LogRows::Part& part) {
    part_ = part;
    const QString tip = part.playing ? QStringLiteral("Stop") : QStringLiteral("Play");
    setToolTip(tip);
    keepAccessibleName(this, tip);
    update();
}

void LogPlayButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 1 px pen, so that the stroke stays inside the widget: a 20 px button has
    // its ring from 0.5 to 19.5 and ink from 0 to 20.
    const QRectF ring = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::border(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    const QColor& ink = isDown() ? Theme::ink() : Theme::inkSecondary();
    const double side = QFontInfo(Theme::Font::glyph()).pixelSize();
    const QRectF box(ring.center().x() - side / 2, ring.center().y() - side / 2, side, side);
    if (part_.playing) {
        drawGlyph(p, Glyph::stopFill, box, Theme::Font::glyph(), ink);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // The play shape's box sits a tenth of its side to the right, 1 px for a side of 10; the
        // stop glyph uses the centred box.
        p.drawPath(PathGlyphs::play(box.adjusted(side * 0.1, 0, side * 0.1, 0)));
    }
}

LogRowsView::LogRowsView(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), dot_(new RecordingDot(dotSize, this)) {
    setObjectName(QStringLiteral("inspector.log.rows"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(rowHeight);
    dot_->setToolTip(QString::fromUtf8(LogRows::writingTip.data(), LogRows::writingTip.size()));
    dot_->hide();
}

// Rows lie without gaps from the top and span the full width. rowAt does the reverse by division,
// so the two must change together.
QRect LogRowsView::rowRect(size_t index) const {
    return QRect(0, static_cast<int>(index) * rowHeight, width(), rowHeight);
}

namespace {

// The shown part of a pool, in order.
template <class W> std::vector<W*> shownOf(const std::vector<W*>& pool) {
    std::vector<W*> shown;
    // isHidden tells only whether the widget itself was hidden; isVisible would also be false for
    // the whole pool while a parent is not shown.
    std::copy_if(pool.begin(), pool.end(), std::back_inserter(shown), [](W* w) { return !w->isHidden(); });
    return shown;
}

} // namespace

std::vector<LogRowItem*> LogRowsView::rowItems() const {
    return shownOf(items_);
}

std::vector<LogPlayButton*> LogRowsView::playButtons() const {
    return shownOf(buttons_);
}

void LogRowsView::setRows(std::vector<LogRows::Row> rows, std::optional<std::string> emptyWords) {
    if (rows == rows_ && emptyWords == empty_) {
        return;
    }
    // The on-air row's length counts up with every meter message: only the rows that changed are
    // drawn again, unless the rows came or went.
    std::vector<size_t> changed;
    // Same shape means the same count, not the same transmissions: if a new row pushes an old one
    // out, every row that differs is simply listed as changed. With three rows where only the
    // first one's length grew, changed is {0}. This must be worked out before rows_ is
    // overwritten.
    const bool sameShape = rows.size() == rows_.size() && emptyWords == empty_ && !rows.empty();
    if (sameShape) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!(rows[i] == rows_[i])) {
                changed.push_back(i);
            }
        }
    }
    rows_ = std::move(rows);
    empty_ = std::move(emptyWords);
    size_t parts = 0;
    for (const auto& r : rows_) {
        parts += r.part ? 1 : 0;
    }
    // The pool only grows; place hides the spare buttons. Each click handler is connected once,
    // and reads the part at the time of the click because the button may serve another row by
    // then.
    while (buttons_.size() < parts) {
        auto* b = new LogPlayButton(this);
        connect(b, &QAbstractButton::clicked, this, [this, b] {
            // The part as drawn: a row that was playing stops, any other starts.
            const LogRows::Part part = b->part();
            if (part.playing) {
                (void)session_.stopPlayback();
            } else {
                (void)session_.play(part.uri, part.row);
            }
        });
        buttons_.push_back(b);
    }
    // Children are placed before the repaint is asked for, and place relies on the pool having a
    // button for each part.
    place();
    if (!sameShape) {
        update();
        return;
    }
    for (size_t i : changed) {
        update(rowRect(i));
    }
}

void LogRowsView::place() {
    // Counts the buttons handed out: the nth row with a part gets the nth button, whatever rows
    // without one lie between.
    size_t next = 0;
    bool writing = false;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const LogRows::Row& r = rows_[i];
        const QRect trailing = trailingOf(rowRect(i));
        if (r.part) {
            LogPlayButton* b = buttons_[next++];
            // A part that starts or stops while its button shows is told, however it came, after the
            // button's new Name (heard only while it has the focus).
            const bool flipped =
                !b->isHidden() && b->part().uri == r.part->uri && b->part().playing != r.part->playing;
            // A button drawn again draws the rows under it again too.
            if (b->isHidden() || !(b->part() == *r.part)) {
                b->setPart(*r.part);
            }
            // flipped was taken before setPart replaced the old part. It requires the same uri, so
            // a button that passes to another row's recording announces nothing.
            if (flipped) {
                announce(this, QStringLiteral("inspector.log.told"),
                         (r.part->playing ? QStringLiteral("Playing ") : QStringLiteral("Stopped ")) +
                             q(r.time) + QStringLiteral(", ") + q(r.length));
            }
            b->move(trailing.right() + 1 - b->width(),
                    trailing.top() + (trailing.height() - b->height()) / 2);
            b->setVisible(true);
        } else if (r.trailing == LogRows::Trailing::writing && !writing) {
            // There is one dot for the whole view, so the first row being written takes it and
            // later ones get none.
            writing = true;
            dot_->move(trailing.right() + 1 - dot_->width(),
                       trailing.top() + (trailing.height() - dot_->height()) / 2);
        }
    }
    for (; next < buttons_.size(); ++next) {
        buttons_[next]->hide();
    }
    dot_->setVisible(writing);
    placeItems();
}

void LogRowsView::placeItems() {
    // With no rows, a single item stands for the empty words and covers the whole view; with no
    // words either, there are no items at all.
    const size_t count = rows_.empty() ? (empty_ ? 1 : 0) : rows_.size();
    while (items_.size() < count) {
        auto* item = new LogRowItem(this);
        // Under the play buttons, which take their own clicks and presses.
        item->lower();
        items_.push_back(item);
    }
    for (size_t i = 0; i < items_.size(); ++i) {
        LogRowItem* item = items_[i];
        if (i >= count) {
            item->hide();
            continue;
        }
        // With no rows this is reached only when count is 1, and then empty_ holds a value.
        const QString words = rows_.empty() ? q(*empty_) : rowWords(rows_[i]);
        item->setGeometry(rows_.empty() ? rect() : rowRect(i));
        if (rows_.empty() || !rows_[i].part) {
            // Cleared because a reused item could still carry the menu of the row it served
            // before.
            item->showMenu = nullptr;
        } else {
            // The menu a right-click on the row opens, under the row.
            item->showMenu = [this, item] {
                const QPoint at = item->geometry().center();
                // The row is looked up again by position when the menu is asked for, so the menu
                // belongs to the row lying there now, and there may be none.
                if (QMenu* menu = menuAt(at)) {
                    menu->popup(mapToGlobal(at));
                }
            };
        }
        // Read when asked, never announced: the on-air row's length counts up with every meter message.
        item->words = words;
        item->setVisible(true);
    }
}

void LogRowsView::resizeEvent(QResizeEvent*) {
    // A new width moves the trailing column. The parts are unchanged here, so place announces
    // nothing.
    place();
}

std::optional<size_t> LogRowsView::rowAt(const QPoint& at) const {
    // Negative positions must go before the division, which rounds towards zero: y = -1 would
    // otherwise count as row 0.
    if (at.y() < 0 || at.x() < 0 || at.x() >= width()) {
        return std::nullopt;
    }
    const size_t i = static_cast<size_t>(at.y() / rowHeight);
    return i < rows_.size() ? std::optional(i) : std::nullopt;
}

QString LogRowsView::tipAt(const QPoint& at) const {
    const auto i = rowAt(at);
    if (!i) {
        return {};
    }
    const LogRows::Row& r = rows_[*i];
    const QRect box = rowRect(*i);
    const auto marker = LogRows::markerWords(r.startMarker, r.endMarker);
    // The marker is only 2 px wide, at x 2 and 3, so its tip answers over x 0 to 5, all of the
    // leading padding. It is tested before the signal tip.
    if (marker && at.x() < markerOf(box).right() + 1 + 2) {
        return q(*marker);
    }
    // A named row doesn't draw its signal word, so the tip supplies it; an unnamed row already
    // shows it.
    if (r.name && middleOf(box).contains(at)) {
        return q(r.signal);
    }
    return {};
}

bool LogRowsView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = tipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // The texts are the app's own words (a signal word, marker words), never a name.
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(event);
}

// Returns a menu not yet shown, or null where there is no row or the row has no part. The caller
// pops it up, and it deletes itself on closing.
QMenu* LogRowsView::menuAt(const QPoint& at) {
    const auto i = rowAt(at);
    if (!i || !rows_[*i].part) {
        return nullptr;
    }
    // Copied, since setRows may replace rows_ while the menu is open.
    const std::string uri = rows_[*i].part->uri;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("inspector.log.menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* reveal = menu->addAction(QStringLiteral("Show in File Manager"));
    connect(reveal, &QAction::triggered, this, [this, uri] { (void)session_.revealInFinder(uri); });
    return menu;
}

void LogRowsView::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* menu = menuAt(event->pos())) {
        menu->popup(event->globalPos());
    }
    // Accepted even without a menu, so the request doesn't travel on to the parent widget.
    event->accept();
}

void LogRowsView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (rows_.empty()) {
        if (empty_) {
            p.setFont(Theme::Font::footnote());
            p.setPen(Theme::inkFaintest());
            p.drawText(rect().adjusted(6, 4, -6, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                       q(*empty_));
        }
        return;
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        // Makes the per-row updates of setRows pay off: rows outside the dirty area are skipped.
        if (event->rect().intersects(rowRect(i))) {
            paintRow(p, rows_[i], rowRect(i));
        }
    }
}

void LogRowsView::paintRow(QPainter& p, const LogRows::Row& row, const QRect& box) const {
    if (row.open) {
        QPainterPath bed;
        bed.addRoundedRect(QRectF(box), 4, 4);
        p.fillPath(bed, Theme::raised());
    }
    const QFont& font = Theme::Font::valueSmall();
    const QFontMetricsF metrics(font);
    p.setFont(font);
    const int left = box.left() + padding;
    p.setPen(inkOf(row.timeInk));
    p.drawText(QRect(left, box.top(), timeWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
               q(row.time));
    p.setPen(inkOf(row.lengthInk));
    p.drawText(QRect(left + timeWidth, box.top(), lengthWidth, box.height()),
               Qt::AlignRight | Qt::AlignVCenter, q(row.length));

    // The name or signal word, then the tone at its full width, both against the trailing edge.
    const QRect middle = middleOf(box);
    const QString tone = q(LogRows::toneText(row.tone));
    const double toneWidth = tone.isEmpty() ? 0 : metrics.horizontalAdvance(tone);
    // The tone takes its width first and the word is cut to the rest. In a middle from 106 to 274,
    // a tone 50 wide starts at 224 and leaves 118; a word 70 wide then starts at 154, and one 200
    // wide is elided.
    const double room = std::max(0.0, middle.width() - toneWidth);
    const QString word = row.name ? q(*row.name) : q(row.signal);
    const QString shown = metrics.elidedText(word, Qt::ElideRight, room);
    const double wordWidth = std::min(room, metrics.horizontalAdvance(shown));
    const double toneLeft = middle.right() + 1 - toneWidth;
    p.setPen(row.name ? Theme::inkSecondary() : Theme::inkTertiary());
    p.drawText(QRectF(toneLeft - wordWidth, box.top(), wordWidth, box.height()),
               Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (!tone.isEmpty()) {
        p.setPen(Theme::good());
        p.drawText(QRectF(toneLeft, box.top(), toneWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tone);
    }

    if (LogRows::markerWords(row.startMarker, row.endMarker)) {
        p.fillRect(markerOf(box), Theme::accentRec());
    }
    if (row.part && row.part->playing && row.part->progress) {
        // Clamped so the bar can't leave the row: 0.25 of a 300 px row fills 75 px along the
        // bottom 2 px, and 1.3 counts as 1. A playing part without a progress value gets no bar.
        const double fraction = std::clamp(*row.part->progress, 0.0, 1.0);
        p.fillRect(QRectF(box.left(), box.bottom() + 1 - 2, fraction * box.width(), 2), Theme::accent());
    }
}

} // namespace corvane::app
