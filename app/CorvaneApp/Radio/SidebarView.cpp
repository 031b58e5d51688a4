#include "Radio/SidebarView.hpp"

#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/BookmarkSort.hpp"
#include "Radio/Sidebar/PlanPickerView.hpp"
#include "Radio/Sidebar/SidebarList.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/FieldLine.hpp"
#include "Theme/Glyphs.hpp"
#include "Theme/SearchBox.hpp"
#include "Theme/ShowingHold.hpp"
#include "Theme/TabPart.hpp"
#include "Theme/Theme.hpp"
#include "Theme/TuningKeyGuard.hpp"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane::app {

namespace {

const FieldSet lineFields = {Field::filterQuery,    Field::bookmarks,     Field::bookmarkSort, Field::heldChannel,
                             Field::heldCapture,    Field::state,         Field::selectedBandID,
                             Field::expandedBandID, Field::outOfRangeExpanded, Field::sweep,
                             Field::pickerBand,     Field::editingBookmarkID};

class GlyphButton : public QAbstractButton {
public:
    GlyphButton(Glyph glyph, QWidget* parent) : QAbstractButton(parent), glyph(glyph) {
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(16, 16);
        setCursor(Qt::PointingHandCursor);
    }
    Glyph glyph;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawGlyph(p, glyph, QRectF(rect()), Theme::Font::buttonGlyph(), isEnabled() ? Theme::inkTertiary() : Theme::inkDisabled());
    }
};

} // namespace

SidebarView::SidebarView(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), column_(new QWidget(this)), filter_(new QLineEdit()),
      sort_(new GlyphButton(Glyph::sortArrows, nullptr)), add_(new GlyphButton(Glyph::plus, nullptr)),
      list_(new SidebarList(
          {[this](const SidebarLine& l) { act(l); },
           [this](const SidebarLine& l) {
               if (l.band) {
                   session_.toggleExpanded(*l.band);
               }
           },
           [this](const SidebarLine& l) {
               if (l.hit) {
                   session_.bookmark(*l.hit);
               }
           },
           [this](const SidebarLine& l, SidebarLine::MenuAction a) { menu(l, a); },
           [this](const SidebarLine& l, const QString& typed) { renamed(l, typed); },
           [this](const SidebarLine& l) { renameEnded(l); }},
          nullptr)),
      linesWatch_(session, lineFields, [this] { rebuild(); }),
      focusWatch_(session, {Field::filterFocused}, [this] { followFilterFocus(); }),
      pickerWatch_(session, {Field::pickerBand}, [this] { followPicker(); }),
      sortWatch_(session, {Field::bookmarkSort, Field::heldChannel, Field::heldCapture, Field::state},
                 [this] { followSort(); }) {
    setObjectName(QStringLiteral("SidebarView"));
    declareTabPart(this, TabPart::radioSidebar);
    identifiedGroup(column_, QStringLiteral("sidebar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(column_);
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(column_);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(14, 12, 14, 10);
    barRow->setSpacing(6);
    auto* box = new SearchBox(7, bar);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(7 + 10 + 5, 5, 7, 5);
    filter_->setParent(box);
    filter_->setObjectName(QStringLiteral("sidebar.filter"));
    filter_->setAccessibleName(QStringLiteral("Band, bookmark or channel"));
    filter_->setFrame(false);
    // Taken by a click, Tab or an ask, never by the window's activation (refused below): Space mutes
    // at start.
    filter_->setFocusPolicy(Qt::StrongFocus);
    fieldPlaceholder(filter_, QStringLiteral("Band, bookmark or channel"), Theme::Font::label());
    onTextLine(filter_, Theme::Font::label(), 15);
    QPalette fp = filter_->palette();
    fp.setColor(QPalette::Base, Qt::transparent);
    fp.setColor(QPalette::Text, Theme::ink());
    filter_->setPalette(fp);
    boxRow->addWidget(filter_);
    new TuningKeyGuard(filter_, false);
    filter_->installEventFilter(this);
    filterHold_ = new QTimer(this);
    filterHold_->setSingleShot(true);
    // Past the gap between two keys typed at a person's pace.
    filterHold_->setInterval(300);
    connect(filterHold_, &QTimer::timeout, this, [this] { session_.setFilterQuery(heldFilter_.toStdString()); });
    connect(filter_, &QLineEdit::textEdited, this, [this](const QString& t) {
        heldFilter_ = t;
        filterHold_->start();
    });
    connect(filter_, &QLineEdit::returnPressed, this, [this] {
        flushFilter();
        session_.tuneFirstMatch();
    });
    barRow->addWidget(box, 1);
    sort_->setParent(bar);
    sort_->setObjectName(QStringLiteral("sidebar.sort"));
    sort_->setAccessibleName(QStringLiteral("Sort bookmarks"));
    connect(sort_, &QAbstractButton::clicked, this, [this] { session_.toggleBookmarkSort(); });
    barRow->addWidget(sort_);
    add_->setParent(bar);
    add_->setObjectName(QStringLiteral("sidebar.add"));
    setPlainTip(add_, QStringLiteral("Bookmark the tuned frequency (Ctrl+D)"));
    connect(add_, &QAbstractButton::clicked, this, [this] { session_.bookmarkCurrent(); });
    barRow->addWidget(add_);
    column->addWidget(bar);

    list_->setParent(column_);
    list_->setObjectName(QStringLiteral("sidebar.list"));
    column->addWidget(list_, 1);
    // Tab: the filter, sort, add, then the rows as they lie.
    list_->setTabAfter(add_);
    followSort();
    rebuild();
}

PlanPickerView* SidebarView::picker() const {
    return picker_;
}

SidebarView::~SidebarView() {
    // An open rename ends now, while this view is whole: left to the teardown of a window, its field
    // would end it through a hook into a view whose members are gone.
    list_->hide();
    if (picker_) {
        delete picker_.data();
    }
}

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::panel());
}

SidebarLines::Inputs SidebarView::inputs() const {
    const auto& f = session_.fields();
    SidebarLines::Inputs in;
    in.rows = f.sidebarRows;
    in.plan = &Bands::builtIn();
    in.listed = &f.bookmarks.list();
    in.ranges = session_.radioRanges();
    if (const auto row = session_.tunedRow()) {
        in.tunedRowID = row->id();
    }
    in.isExpanded = [this](const Band& b) { return session_.isExpanded(b); };
    in.channel = session_.channel();
    in.tunedHz = session_.tunedHz();
    in.bookmarkModified = session_.bookmarkModified();
    in.sweeping = session_.sweeping();
    if (f.sweep) {
        in.sweepRowID = f.sweep->row.id();
        in.sweepOutcome = f.sweep->outcome;
    }
    in.outOfRangeExpanded = f.outOfRangeExpanded;
    in.sort = f.bookmarkSort;
    in.filterQuery = f.filterQuery;
    in.jobs.assign(f.state.jobs.begin(), f.state.jobs.end());
    if (f.pickerBand) {
        in.pickerBandID = f.pickerBand->id();
    }
    in.editingBookmarkID = f.editingBookmarkID;
    return in;
}

void SidebarView::rebuild() {
    followNewBookmark();
    const std::vector<SidebarLine> lines = SidebarLines::build(inputs());
    {
        // Pooled rows show and hide as lines come and go: one event each would flood a screen
        // reader on a filter or a band folding, and tells it nothing the rows' words do not.
        const ShowingHold quiet{list_};
        list_->setLines(lines);
    }
    // Told once the focus is back where the person was, so its move does not cut the words short.
    if (newBookmarkTold_ && !session_.fields().editingBookmarkID) {
        announce(this, QStringLiteral("sidebar.told"), QString::fromStdString(*std::exchange(newBookmarkTold_, {})));
    }
    // A sweep's start, stop and end are told beside the Scan row, which keeps the focus.
    if (const auto words = sweepWords_.told(session_.fields().sweep, lines)) {
        announce(this, QStringLiteral("sidebar.told"), QString::fromStdString(*words));
    }
    const QString query = QString::fromStdString(session_.fields().filterQuery);
    if (filter_->text() != query) {
        filter_->setText(query);
    }
    add_->setEnabled(session_.tunedHz().has_value());
}

void SidebarView::followSort() {
    const BookmarkSort sort = session_.fields().bookmarkSort;
    static_cast<GlyphButton*>(sort_)->glyph = sort.value() == BookmarkSort::frequency ? Glyph::sortArrows : Glyph::textFormat;
    const QString words = QString::fromUtf8(sort.words().data(), static_cast<int>(sort.words().size()));
    sort_->setToolTip(words + QStringLiteral("; click to sort by ") +
                      (sort.value() == BookmarkSort::frequency ? QStringLiteral("name") : QStringLiteral("frequency")));
    keepAccessibleDescription(sort_, words);
    sort_->update();
    add_->setEnabled(session_.tunedHz().has_value());
}

std::optional<Bookmark> SidebarView::stored(const std::string& id) const {
    const auto& all = session_.fields().bookmarks.bookmarks();
    const auto it = all.find(id);
    return it == all.end() ? std::nullopt : std::optional<Bookmark>(it->second);
}

void SidebarView::act(const SidebarLine& line) {
    using Kind = SidebarLine::Kind;
    switch (line.kind) {
    case Kind::band:
        session_.tune(*line.band);
        return;
    case Kind::outOfRange:
        session_.setOutOfRangeExpanded(!session_.fields().outOfRangeExpanded);
        return;
    case Kind::scan:
        // The band is held open under the focus: the daemon takes the channel away for the sweep
        // before the sweep's state arrives, and a band open only as the tuned one would fold its
        // rows away between the two, taking the focused row with them.
        session_.setExpandedBandID(line.band->id());
        session_.scanBand(*line.band);
        return;
    case Kind::channels:
        session_.setPickerBand(*line.band);
        return;
    case Kind::hit:
        session_.tune(*line.hit);
        tellTuning(line.title, line.hit->tuneHz());
        return;
    case Kind::bookmark:
        if (session_.fields().editingBookmarkID != line.bookmark->ID) {
            session_.tune(*line.bookmark);
            tellTuning(line.title, line.bookmark->Hz);
        }
        return;
    case Kind::match: {
        const auto& kind = line.match->kind.value;
        if (const auto* b = std::get_if<SidebarRowKind::BandRow>(&kind)) {
            session_.tune(*b->band);
        } else if (const auto* m = std::get_if<SidebarRowKind::BookmarkRow>(&kind)) {
            session_.tune(m->bookmark);
        } else if (const auto* c = std::get_if<SidebarRowKind::ChannelRow>(&kind)) {
            session_.pick(c->channel, *c->row);
        }
        return;
    }
    default:
        return;
    }
}

void SidebarView::followNewBookmark() {
    const auto& f = session_.fields();
    // A name field opened on a bookmark the list did not hold before is a bookmark just added.
    if (f.editingBookmarkID && !knownBookmarks_.contains(*f.editingBookmarkID)) {
        newBookmark_ = f.editingBookmarkID;
    } else if (!f.editingBookmarkID || f.editingBookmarkID != newBookmark_) {
        newBookmark_.reset();
    }
    knownBookmarks_.clear();
    for (const auto& [id, b] : f.bookmarks.bookmarks()) {
        knownBookmarks_.insert(id);
    }
}

void SidebarView::renamed(const SidebarLine& line, const QString& typed) {
    if (!line.bookmark) {
        return;
    }
    const auto b = stored(line.bookmark->ID);
    if (!b) {
        return;
    }
    const std::string name = typed.trimmed().toStdString();
    if (newBookmark_ == b->ID && !name.empty() && name != b->Name) {
        newBookmarkTold_ = "Bookmarked " + name + ", " + BookmarkNaming::frequencyWords(b->Hz);
    }
    session_.rename(*b, typed.toStdString());
}

void SidebarView::renameEnded(const SidebarLine& line) {
    if (!line.bookmark || session_.fields().editingBookmarkID != line.bookmark->ID) {
        return;
    }
    if (newBookmark_ == line.bookmark->ID && !newBookmarkTold_) {
        // The session stored the bookmark before its field opened: it stays, named for its frequency.
        newBookmarkTold_ = "Bookmark kept as " + line.title;
    }
    newBookmark_.reset();
    session_.setEditingBookmarkID(std::nullopt);
}

void SidebarView::tellTuning(const std::string& name, uint64_t hz) {
    // The row keeps the focus and its words; what it tuned is told beside it, as the field shows it.
    // A tune the daemon refuses is told by the notice strip.
    const std::string frequency = BookmarkNaming::frequencyWords(hz);
    const std::string words = name == frequency ? "Tuning " + frequency : "Tuning " + name + ", " + frequency;
    announce(this, QStringLiteral("sidebar.told"), QString::fromStdString(words));
}

void SidebarView::menu(const SidebarLine& line, SidebarLine::MenuAction action) {
    using A = SidebarLine::MenuAction;
    if (action == A::scanBand) {
        if (line.band && line.enabled) {
            session_.scanBand(*line.band);
        }
        return;
    }
    // The bookmark as the store holds it now: another program may have changed or removed it.
    const auto lead = line.bookmark ? stored(line.bookmark->ID) : std::nullopt;
    if (!lead) {
        return;
    }
    switch (action) {
    case A::tune:
        session_.tune(*lead);
        tellTuning(lead->Name, lead->Hz);
        break;
    case A::rename:
        session_.setEditingBookmarkID(lead->ID);
        break;
    case A::saveModeAndWidth:
        session_.saveTunedBookmark();
        break;
    case A::replace:
        session_.replace(*lead);
        break;
    case A::remove:
        session_.remove(*lead);
        break;
    case A::scanBand:
        break;
    }
}

void SidebarView::followPicker() {
    const auto& band = session_.fields().pickerBand;
    const std::optional<std::string> id = band ? std::optional(band->id()) : std::nullopt;
    if (pickerShownFor_ && !id) {
        pickerClosedAt_ = std::chrono::steady_clock::now();
    }
    if (id == pickerShownFor_) {
        return;
    }
    if (picker_) {
        picker_->hide();
        picker_->deleteLater();
    }
    pickerShownFor_ = id;
    if (!id) {
        return;
    }
    list_->reveal("sidebar.band." + *id + ".channels");
    picker_ = new PlanPickerView(session_, *band, this);
    QPoint at = mapToGlobal(QPoint(width(), 0));
    if (SidebarRow* row = list_->row("sidebar.band." + *id + ".channels")) {
        at = row->mapToGlobal(QPoint(row->width(), 0));
    }
    picker_->move(at);
    picker_->show();
}

bool SidebarView::unaskedAfterPicker(Qt::FocusReason reason) const {
    if (!pickerClosedAt_ || std::chrono::steady_clock::now() - *pickerClosedAt_ >= std::chrono::seconds(1)) {
        return false;
    }
    return reason != Qt::MouseFocusReason;
}

void SidebarView::flushFilter() {
    if (filterHold_->isActive()) {
        filterHold_->stop();
        session_.setFilterQuery(heldFilter_.toStdString());
    }
}

bool SidebarView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == filter_) {
        if (e->type() == QEvent::FocusIn) {
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            if (!session_.fields().filterFocused && reason == Qt::ActiveWindowFocusReason) {
                // A window's activation gives the first field of its Tab order the focus where the
                // window holds none itself (the main window does, so this is never heard there):
                // refused at once, so Space mutes at start.
                filter_->clearFocus();
                return false;
            }
            if (!session_.fields().filterFocused && unaskedAfterPicker(reason)) {
                QTimer::singleShot(0, filter_, [this] { filter_->clearFocus(); });
                return false;
            }
            if (!session_.fields().filterFocused) {
                session_.setFilterFocused(true);
            }
        } else if (e->type() == QEvent::FocusOut) {
            flushFilter();
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                session_.fields().filterFocused) {
                session_.setFilterFocused(false);
            }
        } else if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape) {
            // A key that leaves the field or walks the rows sees them filtered by every key typed.
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Down || key == Qt::Key_Up) {
                flushFilter();
            }
        } else if (e->type() == QEvent::KeyPress) {
            filterHold_->stop();
            session_.setFilterQuery(std::string());
            session_.setFilterFocused(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void SidebarView::followFilterFocus() {
    const bool wanted = session_.fields().filterFocused;
    if (wanted && !filter_->hasFocus()) {
        filter_->setFocus(Qt::ShortcutFocusReason);
    } else if (!wanted && filter_->hasFocus()) {
        filter_->clearFocus();
    }
}

void SidebarView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (session_.fields().filterFocused) {
        QTimer::singleShot(0, this, [this] { followFilterFocus(); });
    }
}

} // namespace corvane::app
