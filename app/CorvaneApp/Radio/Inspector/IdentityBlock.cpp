/*
 * Shows what is tuned: a name row, words about it, and the fields of its bookmark, or one entry
 * for each bookmark when several share the frequency. Session changes, log changes and the start
 * or end of a rename all lead to refresh(), which reads the session again and sets each row. Most
 * widgets are made once and then shown or hidden. The name field, the bookmark fields and the
 * entries come and go, so refresh() also puts the Tab order back in line with the layout.
 */
#include "Radio/Inspector/IdentityBlock.hpp"

#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Readings/IdentityWords.hpp"
#include "Feeds/LiveFeeds.hpp"
#include "Radio/Inspector/BookmarkEntryView.hpp"
#include "Radio/Inspector/BookmarkFieldsView.hpp"
#include "Radio/Inspector/InspectorButtons.hpp"
#include "Radio/Inspector/KeptRecordingLine.hpp"
#include "Theme/ElidedLabel.hpp"
#include "Session/AppSession.hpp"
#include "Session/SessionWatch.hpp"
#include "Theme/NameField.hpp"
#include "Theme/Theme.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace corvane::app {

namespace {

// Makes a label that wraps within a limited number of lines: with a line spacing of 13.4, two
// lines give 26.8, rounded up to 27 pixels. The Ignored width policy keeps a long text from
// widening the panel. It starts hidden, and the caller shows it when there is something to say.
QLabel* wrappedLabel(QWidget* parent, const QColor& colour, int lines) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(Theme::Font::aside());
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    const QFontMetricsF fm(l->font());
    l->setMaximumHeight(static_cast<int>(std::ceil(fm.lineSpacing() * lines)));
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->hide();
    return l;
}

QPushButton* miniButton(QWidget* parent, const QString& text, const QString& id, const QString& tip) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(id);
    b->setToolTip(tip);
    b->setFont(Theme::Font::footnote());
    b->setAttribute(Qt::WA_MacMiniSize);
    // The mini size: the words and a little bezel, not the style's 80-pixel minimum.
    const QFontMetricsF fm(b->font());
    // A text 36.2 wide is rounded up to 37 and gets a button 47 wide. The size is fixed, so a
    // change of the text would need it worked out again.
    b->setFixedSize(static_cast<int>(std::ceil(fm.horizontalAdvance(text))) + 10,
                    static_cast<int>(std::ceil(fm.height())) + 6);
    return b;
}

// The Revert and Save row, and the Tune inside row: words, room, buttons.
QHBoxLayout* buttonRow(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    return layout;
}

// Visibility follows whether there is a value and not whether it is empty: an empty string that is
// present still shows the label.
void setText(QLabel* label, const std::optional<std::string>& text) {
    label->setText(text ? QString::fromStdString(*text) : QString());
    label->setVisible(text.has_value());
}

} // namespace

IdentityBlock::IdentityBlock(AppSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("inspector.identity"));

    QFont nameFont = Theme::Font::name();
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.315);
    title_ = new ElidedLabel(nameFont, Theme::ink(), this);
    count_ = new QLabel(this);
    count_->setTextFormat(Qt::PlainText);
    count_->setFont(Theme::Font::value());
    QPalette faint = count_->palette();
    faint.setColor(QPalette::WindowText, Theme::inkFaint());
    count_->setPalette(faint);
    count_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    rename_ = new GlyphButton(GlyphButton::Symbol::pencil, this);
    rename_->setObjectName(QStringLiteral("inspector.rename"));
    rename_->setAccessibleName(QStringLiteral("Rename"));
    tags_ = new ElidedLabel(Theme::Font::valueSmall(), Theme::inkFaint(), this);
    detail_ = new ElidedLabel(Theme::Font::value(), Theme::inkMuted(), this);
    note_ = wrappedLabel(this, Theme::inkTertiary(), 2);
    note_->setObjectName(QStringLiteral("inspector.changenote"));
    elsewhere_ = wrappedLabel(this, Theme::inkTertiary(), 2);
    kept_ = new KeptRecordingLine(session, this);
    kept_->hide();

    changedRow_ = new QWidget(this);
    auto* changed = buttonRow(changedRow_);
    auto* changedWords = new ElidedLabel(Theme::Font::aside(), Theme::caution(), changedRow_);
    changedWords->setText(QStringLiteral("Changed from the bookmark"));
    changedWords->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    changed->addWidget(changedWords, 0, Qt::AlignVCenter);
    changed->addStretch(1);
    auto* revert = miniButton(changedRow_, QStringLiteral("Revert"), QStringLiteral("inspector.revert"),
                              QStringLiteral("Back to the bookmark's saved mode and width"));
    auto* save = miniButton(changedRow_, QStringLiteral("Save"), QStringLiteral("inspector.save"),
                            QStringLiteral("The bookmark takes the mode and width it is heard with now"));
    changed->addWidget(revert);
    changed->addWidget(save);
    changedRow_->hide();

    outsideRow_ = new QWidget(this);
    auto* outside = buttonRow(outsideRow_);
    outsideWords_ = wrappedLabel(outsideRow_, Theme::caution(), 2);
    // wrappedLabel() hides what it makes, and an explicitly hidden child stays hidden when its
    // parent is shown. This label is left shown, and the row around it is what appears and
    // disappears.
    outsideWords_->show();
    outside->addWidget(outsideWords_, 1);
    auto* inside =
        miniButton(outsideRow_, QStringLiteral("Tune inside"), QStringLiteral("inspector.tuneinside"),
                   QStringLiteral("Moves the radio's centre so this frequency is captured again"));
    outside->addWidget(inside, 0, Qt::AlignVCenter);
    outsideRow_->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(4);
    nameRow_ = new QHBoxLayout;
    nameRow_->setSpacing(8);
    // The title takes its width when there is room and is cut when there is not.
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    nameRow_->addWidget(title_, 0, Qt::AlignBottom);
    nameRow_->addWidget(count_, 0, Qt::AlignBottom);
    // This spacer pushes the pencil to the right end. It is kept as a member because refresh()
    // collapses it while the name field fills the row.
    room_ = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    nameRow_->addSpacerItem(room_);
    nameRow_->addWidget(rename_, 0, Qt::AlignBottom);
    column->addLayout(nameRow_);
    column->addWidget(tags_);
    column->addWidget(detail_);
    column->addWidget(note_);
    column->addWidget(elsewhere_);
    column->addWidget(kept_);
    // Left empty here; followBookmarkPart() fills it with either the fields of one bookmark or the
    // entries of several.
    part_ = new QVBoxLayout;
    part_->setContentsMargins(0, 0, 0, 0);
    part_->setSpacing(4);
    column->addLayout(part_);
    column->addWidget(changedRow_);
    column->addWidget(outsideRow_);
    column->addStretch(1);

    QObject::connect(rename_, &QAbstractButton::clicked, this, [this] { setEditing(true); });
    QObject::connect(revert, &QPushButton::clicked, this, [this] { session_.revertToTunedBookmark(); });
    QObject::connect(save, &QPushButton::clicked, this, [this] { session_.saveTunedBookmark(); });
    QObject::connect(inside, &QPushButton::clicked, this, [this] { session_.tuneInside(); });

    // Made after the widgets, since its callback runs refresh(), which touches all of them.
    watch_ = std::make_unique<SessionWatch>(
        session,
        FieldSet{Field::state, Field::daemon, Field::heldCapture, Field::heldChannel, Field::heldSink,
                 Field::selectedBandID, Field::bookmarks, Field::editingBookmarkID, Field::toneError,
                 Field::toneErrorID, Field::outOfCaptureHeld, Field::shownOutOfCapture},
        [this] { refresh(); });
    // The heard tone and the entry on the air come with the channel's transmission log, which every
    // meter message announces as changed: only a change of those two is read again.
    QObject::connect(session.fields().telemetry.get(), &ChannelTelemetryFeed::changed, this,
                     [this](unsigned changes) {
                         if ((changes & ChannelTelemetryFeed::logsChanged) != 0 && logKey() != logKey_) {
                             refresh();
                         }
                     });
    refresh();
}

// Defined here, where SessionWatch is a complete type, which a unique_ptr to it needs for the
// delete.
IdentityBlock::~IdentityBlock() = default;

void IdentityBlock::setEditing(bool editing) {
    // Besides saving a refresh, this keeps a second request to rename from noting the name field
    // itself as the place the focus came from.
    if (editing_ == editing) {
        return;
    }
    editing_ = editing;
    if (editing) {
        // Where the person was when the rename opened: the pencil by keys, nothing by a click.
        focusBefore_ = QApplication::focusWidget();
    }
    // Has to follow the noting of the focus, because refresh() makes and shows the name field, or
    // takes it away.
    refresh();
}

// Joins the heard tone and the id of the entry on the air into one string to compare. A tone
// "100.0" with entry "b7" gives "heard 100.0", a line break and "b7"; with neither it is "none"
// and the line break. The "heard " prefix keeps a tone whose words are "none" apart from no tone.
std::string IdentityBlock::logKey() const {
    const auto heard = session_.heardTone();
    const auto onAir = session_.onAirEntry();
    return (heard ? "heard " + heard->words() : std::string("none")) + "\n" +
           (onAir ? onAir->ID : std::string());
}

void IdentityBlock::refresh() {
    // Stored on every refresh, whatever caused it, so that the next log notice is compared with
    // what is drawn now.
    logKey_ = logKey();
    const auto hz = session_.tunedHz();
    const auto channel = session_.channel();
    // With no tuned frequency there is no group, and with no group no bookmark; the rest of the
    // method relies on this chain. When several bookmarks share the frequency, the group's lead
    // gives the title and the tags.
    const auto group = hz ? BookmarkGroup::at(*hz, session_.fields().bookmarks) : std::nullopt;
    const std::optional<Bookmark> bookmark = group ? std::optional(group->lead()) : std::nullopt;

    // The name row: the rename field while a rename is open, else the title.
    if (!hz) {
        // Nothing is left to rename, so an open rename ends here, and the branch below takes its
        // field away in this same pass.
        editing_ = false;
    }
    bool handBack = false;
    // The field is made once for each rename. Refreshes that come while it is open leave it alone,
    // and with it what has been typed.
    if (editing_ && !nameField_) {
        nameField_ = new NameField(
            bookmark ? QString::fromStdString(bookmark->Name) : QString(), Theme::Font::name(), 0,
            [this](const QString& typed) { session_.renameTuned(typed.toStdString()); },
            [this] {
                // Ended under its own handler: the title comes back on the next turn.
                QPointer<IdentityBlock> self(this);
                QTimer::singleShot(0, this, [self] {
                    if (self) {
                        self->setEditing(false);
                    }
                });
            },
            this);
        nameRow_->insertWidget(0, nameField_, 1);
        // The spacer gives up its stretch, so the name field gets all the free width.
        room_->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        // A layout does not notice a spacer's new size by itself; without this the old geometry
        // would stay.
        nameRow_->invalidate();
        nameField_->show();
    } else if (!editing_ && nameField_) {
        // Hidden with the focus, the field would hand it to the next field in the chain, where a
        // Space then types instead of muting.
        handBack = nameField_->hasFocus();
        if (handBack) {
            nameField_->clearFocus();
        }
        nameField_->hide();
        // Deleted later and not at once, so a handler of the field that is still running can
        // finish. The pointer is cleared right away, so that a new rename gets a new field.
        nameField_->deleteLater();
        nameField_ = nullptr;
        room_->changeSize(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
        nameRow_->invalidate();
    }
    std::optional<std::string> bandName;
    if (const auto band = session_.band()) {
        bandName = band->name;
    }
    title_->setText(QString::fromStdString(
        IdentityWords::title(bookmark ? std::optional(bookmark->Name) : std::nullopt, bandName, hz)));
    title_->setColour(hz ? Theme::ink() : Theme::inkMuted());
    title_->setVisible(!editing_);
    const auto countWords = group ? group->countWords() : std::nullopt;
    count_->setText(countWords ? QString::fromStdString(*countWords) : QString());
    count_->setVisible(!editing_ && countWords.has_value());
    // With several bookmarks each entry has a rename of its own, so the pencil in the name row is
    // left out.
    rename_->setVisible(!editing_ && hz && !(group && group->isMerged()));
    rename_->setToolTip(QString::fromStdString(IdentityWords::renameTip(bookmark.has_value())));
    // Has to come after the pencil's visibility is set: the pencil may be the widget to go back
    // to, and it was hidden during the rename. The focus is handed back only when the name field
    // still had it, so a click that moved it elsewhere is respected.
    if (handBack && focusBefore_ && focusBefore_->isVisible() && focusBefore_->focusPolicy() != Qt::NoFocus) {
        focusBefore_->setFocus(Qt::OtherFocusReason);
    }

    tags_->setVisible(bookmark.has_value());
    tags_->setText(
        QString::fromStdString(IdentityWords::tags(bookmark ? bookmark->Tags : std::vector<std::string>())));
    detail_->setText(QString::fromStdString(
        IdentityWords::detail(hz, channel ? &*channel : nullptr, bookmark.has_value())));

    const auto note = session_.changeNote();
    setText(note_, note ? std::optional(note->text) : std::nullopt);
    setText(elsewhere_, session_.audioElsewhere());
    if (const auto kept = session_.keptRecording()) {
        kept_->setKept(*kept);
        kept_->show();
    } else {
        kept_->hide();
    }

    // The bookmark part goes first, because it may make the fields that the Tab order then has to
    // include.
    followBookmarkPart(group);
    followDrawnOrder();

    // Held back during a rename; the end of the rename refreshes and brings the row back if the
    // bookmark still differs.
    changedRow_->setVisible(session_.bookmarkModified() && !editing_);
    const auto outside = session_.outOfCaptureWords();
    outsideWords_->setText(outside ? QString::fromStdString(*outside) : QString());
    outsideRow_->setVisible(outside.has_value());
}

namespace {
// The controls Tab reaches under a layout, in the order it lays them out; inside a widget, in the
// order they were made.
void tabStopsOf(QLayout* layout, std::vector<QWidget*>& out) {
    // Nested layouts are entered where they stand, and a widget is listed before its children. A
    // spacer is neither layout nor widget and falls through both tests.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QLayout* inner = item->layout()) {
            tabStopsOf(inner, out);
        } else if (QWidget* w = item->widget()) {
            if ((w->focusPolicy() & Qt::TabFocus) != 0) {
                out.push_back(w);
            }
            for (QWidget* child : w->findChildren<QWidget*>()) {
                // A child with a focus proxy passes its focus on to that proxy, so it is not
                // counted as a stop of its own.
                if ((child->focusPolicy() & Qt::TabFocus) != 0 && child->focusProxy() == nullptr) {
                    out.push_back(child);
                }
            }
        }
    }
}
} // namespace

void IdentityBlock::followDrawnOrder() {
    // A bookmark's fields are made when it comes, after the sections below were: left alone, Tab
    // would reach them last.
    std::vector<QWidget*> stops;
    tabStopsOf(layout(), stops);
    // Starts at the second stop, so a list of none or one is left alone. If the chain runs A, B,
    // X, C and the stops are A, B, C, the first pair already fits and only C is moved, to stand
    // right behind B.
    for (size_t i = 1; i < stops.size(); ++i) {
        if (stops[i - 1]->nextInFocusChain() != stops[i]) {
            QWidget::setTabOrder(stops[i - 1], stops[i]);
        }
    }
}

// Brings the lower part into one of three states: nothing without a group, one set of fields for a
// single bookmark, or one entry for each of several. Each branch first drops what belongs to the
// other states, so fields_ and entries_ are not both in use.
void IdentityBlock::followBookmarkPart(const std::optional<BookmarkGroup>& group) {
    if (!group) {
        dropFields();
        dropEntries();
        return;
    }
    if (!group->isMerged()) {
        dropEntries();
        const Bookmark& b = group->lead();
        // Fields are made for one bookmark id: another bookmark gets fields of its own.
        if (fields_ && fields_->bookmarkID() != b.ID) {
            dropFields();
        }
        if (!fields_) {
            // The two flags are showsHeard and onAir, in that order; BookmarkEntryView takes them
            // the other way round. A lone bookmark has the heard tone beside it but is not marked
            // as on the air.
            fields_ = new BookmarkFieldsView(session_, b, "inspector", true, false, this);
            part_->addWidget(fields_);
            fields_->show();
        } else {
            fields_->follow(b, "inspector", true, false);
        }
        return;
    }
    dropFields();
    // One identifier for each entry, matched by position: ids[i] belongs to entries()[i] in the
    // loop below.
    const auto ids = IdentityWords::entryIdentifiers(group->entries());
    const auto onAir = session_.onAirEntry();
    // The group picks the entry that goes with the heard tone, and the comparison by id puts the
    // tone beside that one.
    const std::string heardID = group->entry(session_.heardTone()).ID;
    // Existing views are looked up by bookmark id so that they, and any draft in them, outlive a
    // change of the list. If A, B, C becomes C, A, D, the views of C and A are reused and D gets a
    // new one. B stays behind in this map and is removed after the loop.
    std::map<std::string, BookmarkEntryView*> kept;
    for (BookmarkEntryView* e : entries_) {
        kept[e->bookmarkID()] = e;
    }
    std::vector<BookmarkEntryView*> next;
    for (size_t i = 0; i < group->entries().size(); ++i) {
        const Bookmark& b = group->entries()[i];
        const bool air = onAir && onAir->ID == b.ID;
        const bool heard = heardID == b.ID;
        BookmarkEntryView* entry = nullptr;
        if (const auto found = kept.find(b.ID); found != kept.end()) {
            entry = found->second;
            // Taken out as it is matched, so that what remains in the map at the end is exactly
            // what has no bookmark here any more.
            kept.erase(found);
            entry->follow(b, ids[i], air, heard);
        } else {
            entry = new BookmarkEntryView(session_, b, ids[i], air, heard, this);
        }
        next.push_back(entry);
    }
    for (auto& [id, gone] : kept) {
        // Hidden first, so a draft in it is left (and stored) for its own bookmark.
        gone->hide();
        gone->deleteLater();
    }
    // Put in order again only when it changed: a move in the layout lays the whole column out again.
    if (next != entries_) {
        // All are taken out before any is put back, so the layout ends up in the order of next. A
        // newly made entry is not in the layout yet, and removing it does nothing.
        for (BookmarkEntryView* e : next) {
            part_->removeWidget(e);
        }
        for (BookmarkEntryView* e : next) {
            part_->addWidget(e);
            // A child made after its parent was shown stays hidden until it is shown itself.
            e->show();
        }
    }
    // Replaced last, since the comparison above needs the old list.
    entries_ = std::move(next);
}

void IdentityBlock::dropFields() {
    if (fields_) {
        // Hidden while it is still whole: the hide reaches BookmarkField::hideEvent(), which
        // leaves an open draft, and a commit then goes to the bookmark id these fields were made
        // for.
        fields_->hide();
        fields_->deleteLater();
        fields_ = nullptr;
    }
}

// Hides each entry before its deletion for the same reason as dropFields(). The list is emptied at
// once, so a later pass does not find views that are waiting to be deleted.
void IdentityBlock::dropEntries() {
    for (BookmarkEntryView* e : entries_) {
        e->hide();
        e->deleteLater();
    }
    entries_.clear();
}

} // namespace corvane::app
