/*
 * Connects the painted list of recordings to the session. Mouse clicks and presses from assistive
 * technologies meet in act(), which plays a day, a part or a transcript line, or opens and closes
 * an earlier day. Painting compares a snapshot of the scroll, size and layout count with the last
 * one served, and asks for the level graphs of the part rows in view once it differs. The delegate
 * supplies the geometry for clicks and the readings, and the model resolves an item to its day and
 * row.
 */
#include "Library/PageView.hpp"

#include "Library/LibraryTold.hpp"
#include "Library/LibraryWords.hpp"
#include "Library/PageDelegate.hpp"
#include "Library/PageModel.hpp"
#include "Library/SpeechActions.hpp"
#include "Session/AppSession.hpp"
#include "Theme/Theme.hpp"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>

namespace corvane::app {

using Kind = PageItem::Kind;

// Returned by reference so that a caller can set it for every view; 0 or less makes centre() jump
// without an animation.
int& PageView::scrollMilliseconds() {
    static int ms = 250;
    return ms;
}

// panel_ refers to the caller's pointer, not to a copy of it, so a panel set or cleared later is
// seen at the next use. That pointer must outlive the view.
PageView::PageView(AppSession& session, PageModel& model, SavePanel*& panel, QWidget* parent)
    : IdentifiedList(parent), session_(session), model_(model), panel_(panel),
      delegate_(new PageDelegate(session, this)) {
    setObjectName(QStringLiteral("library.page.list"));
    setAccessibleName(QStringLiteral("Recordings"));
    setModel(&model);
    setItemDelegate(delegate_);
    setHitAreas([this](const QModelIndex& index, const QRect& rect) {
        return delegate_->hitAreas(model_, index.row(), rect);
    });
    setReading([this](const QModelIndex& index, const QRect& rect) {
        IdentifiedList::Reading r = delegate_->reading(model_, index.row(), rect);
        const PartRow* row = partOf(index);
        // Tells of a menu under the conditions by which showMenuAt() opens one: a part row, a
        // panel and at least one action.
        r.menu = row != nullptr && panel_ != nullptr && SpeechActions::of(session_, row->jobID).any();
        return r;
    });
    setPress([this](const QModelIndex& index, const QString& id) { act(index, id); });
    setMenu([this](const QModelIndex& index, QPoint at) { showMenuAt(index, at); });
    verticalScrollBar()->setSingleStep(24);
    QPalette pal = viewport()->palette();
    pal.setColor(viewport()->backgroundRole(), Theme::ground());
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
}

void PageView::paintEvent(QPaintEvent* event) {
    IdentifiedList::paintEvent(event);
    // A paint of the same rows (a position tick) asks nothing: those rows asked when they came.
    if (!graphsQueued_ && shown() != asked_) {
        // Set until the timer has run, so several paints in a row queue one request. The request
        // itself waits for the event loop, outside the paint.
        graphsQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            graphsQueued_ = false;
            // Read again here, as the view may have scrolled since the paint; what is recorded is
            // what gets loaded.
            asked_ = shown();
            loadVisibleGraphs();
        });
    }
}

PageView::Shown PageView::shown() const {
    return {verticalScrollBar()->value(), viewport()->size(), layouts_};
}

void PageView::askGraphsAgain() {
    // A default snapshot has scroll -1 and layouts -1, which no real one has, since layouts_
    // starts at 0 and grows. The next paint therefore asks.
    asked_ = Shown();
    viewport()->update();
}

void PageView::doItemsLayout() {
    // Counted because a new layout can bring other rows into view while scroll and size stay as
    // they were.
    ++layouts_;
    IdentifiedList::doItemsLayout();
}

void PageView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles) {
    // New contents can need new graphs without any row moving, so this also makes the next paint
    // ask.
    ++layouts_;
    IdentifiedList::dataChanged(topLeft, bottomRight, roles);
}

void PageView::loadVisibleGraphs() {
    const QRect view = viewport()->rect();
    // Starts at the item under the top edge instead of walking the whole list; with no item there
    // it starts from row 0.
    QModelIndex index = indexAt(QPoint(1, 0));
    for (int row = index.isValid() ? index.row() : 0; row < model_.rowCount(); ++row) {
        const QModelIndex at = model_.index(row);
        const QRect r = visualRect(at);
        // Items run downwards, so the first one below the viewport ends the search.
        if (r.top() > view.bottom()) {
            break;
        }
        const PageItem& item = model_.item(row);
        if (item.kind == Kind::partRow && r.intersects(view)) {
            if (const PartRow* part = model_.partRow(item)) {
                session_.loadLevelGraph(*part);
            }
        }
    }
}

void PageView::mousePressEvent(QMouseEvent* event) {
    // Clicks act on release; the list keeps no current item of its own.
    event->accept();
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // The gaps and side margins belong to an item's rectangle but take no click, hence the second
    // test.
    if (index.isValid() &&
        PageDelegate::clickable(model_.item(index.row()), visualRect(index)).contains(at)) {
        press(index, idAt(at));
    }
}

void PageView::act(const QModelIndex& index, const QString& id) {
    // A copy, so that the item stays readable whatever the session calls below do to the model.
    const PageItem item = model_.item(index.row());
    const DayRows* day = model_.day(item);
    // Tested before the kind: the "Play day" area of an open earlier row must play the day, not
    // close its row.
    if (id.endsWith(QStringLiteral(".play")) && day != nullptr) {
        (void)session_.playDay(*day);
        return;
    }
    switch (item.kind) {
    case Kind::partRow:
        if (const PartRow* row = model_.partRow(item)) {
            (void)session_.clickRow(row->uri);
        }
        break;
    case Kind::speechLine:
        (void)session_.play(item.line->partURI, int(item.line->over));
        break;
    case Kind::earlierRow:
        if (day != nullptr) {
            // The state and the words are taken before the toggle, while they still describe the
            // row as it was clicked.
            const bool opening = !item.opened;
            const QString title = LibraryWords::q(day->title);
            const QString words = opening ? title + QStringLiteral(" opened, ") +
                                                spokenWords(LibraryWords::q(day->earlierWords))
                                          : title + QStringLiteral(" closed");
            session_.toggleOpened(day->id);
            tellInLibrary(this, words);
        }
        break;
    default:
        break;
    }
}

const PartRow* PageView::partOf(const QModelIndex& index) const {
    if (!index.isValid()) {
        return nullptr;
    }
    const PageItem& item = model_.item(index.row());
    return item.kind == Kind::partRow ? model_.partRow(item) : nullptr;
}

void PageView::contextMenuEvent(QContextMenuEvent* event) {
    showMenuAt(indexAt(event->pos()), event->globalPos());
}

void PageView::showMenuAt(const QModelIndex& index, QPoint at) {
    const PartRow* row = partOf(index);
    // The panel is passed on by reference below, so there must be one.
    if (row == nullptr || panel_ == nullptr) {
        return;
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("library.part.menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    SpeechActions::addTo(*menu, session_, row->jobID, *panel_, window());
    // A menu that is never shown never closes, so WA_DeleteOnClose would not free it.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(at);
    // Opened on its first item, so that the opening is heard on it and the arrows start there.
    menu->setActiveAction(menu->actions().constFirst());
}

void PageView::resizeEvent(QResizeEvent* event) {
    IdentifiedList::resizeEvent(event);
    // The heights of wrapped transcript lines depend on the width, so a new size needs a new
    // layout.
    relayout();
}

bool PageView::centre(const QString& id) {
    const int row = model_.indexOf(id);
    if (row < 0) {
        return false;
    }
    // Carries out a pending layout first; without it visualRect() could give the item's old place.
    executeDelayedItemsLayout();
    const QRect r = visualRect(model_.index(row));
    QScrollBar* bar = verticalScrollBar();
    // The rectangle is relative to the viewport, so the scroll value is added back: at value 300,
    // a centre at y 500 in a view 400 high gives 300 + 500 - 200 = 600. Items near either end stop
    // at the bar's limits.
    const int target = std::clamp(bar->value() + r.center().y() - viewport()->height() / 2, bar->minimum(), bar->maximum());
    // Two animations would fight over the same bar. The earlier one deletes itself when it stops,
    // and the QPointer then reads null.
    if (scroll_) {
        scroll_->stop();
    }
    if (scrollMilliseconds() <= 0) {
        bar->setValue(target);
        return true;
    }
    // With no start value set, it starts from where the bar stands, even in the middle of an
    // earlier scroll.
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(scrollMilliseconds());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    scroll_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

} // namespace corvane::app
