/*
 * Draws one line of the sidebar and turns clicks, menu choices and renames on it into calls on the
 * hooks. The widget is reused: setLine swaps in another SidebarLine, and the handlers, accessible
 * getters and painting read line_ when they run, so they follow the swap. heightFor is static, so
 * the list can lay out its lines without widgets. Its paddings are repeated in placeChildren,
 * trailingRect and paintEvent and have to change together. SidebarList sets the line first, then
 * the geometry, then shows the row.
 */
#include "Radio/Sidebar/SidebarRow.hpp"

#include "Radio/Sidebar/TellWords.hpp"

#include "Theme/AccessibilityTree.hpp"
#include "Theme/FitChoice.hpp"
#include "Theme/Glyphs.hpp"
#include "Theme/NameField.hpp"
#include "Theme/Theme.hpp"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QToolTip>

namespace corvane::app {

namespace {

using Kind = SidebarLine::Kind;

// Rounded up, so a fractional font height never cuts the line: 15.2 gives 16.
int lineHeight(const QFont& f) {
    return static_cast<int>(std::ceil(QFontMetricsF(f).height()));
}

// Where the content starts: 26 sets these kinds 12 in from the rest, which start at 14. heightFor
// repeats the 26 for a sweepLine's wrap, so a change here has to be made there too.
int leadingPad(Kind k) {
    switch (k) {
    case Kind::scan:
    case Kind::channels:
    case Kind::sweepLine:
    case Kind::hit:
    case Kind::bookmark:
        return 26;
    default:
        return 14;
    }
}

// Measuring in heightFor and painting both take the font from here, which keeps the header's
// height and its drawn text in step.
QFont sectionFont() {
    QFont f = Theme::Font::section();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.33);
    return f;
}

// A small glyph button inside a row: it stays enabled when the row paints disabled.
class RowButton : public QAbstractButton {
public:
    // TabFocus leaves a click from moving the focus, so an open name field survives a press on the
    // button. The fixed 12 is the size placeChildren and trailingRect count on.
    RowButton(Glyph glyph, QWidget* parent) : QAbstractButton(parent), glyph(glyph) {
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(12, 12);
        setCursor(Qt::PointingHandCursor);
    }
    // Written directly by setLine, with no repaint of its own: the row's update() at the end of
    // setLine redraws the button over it.
    Glyph glyph;
    QFont font = Theme::Font::glyph();
    QColor ink = Theme::inkFaint();

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawGlyph(p, glyph, QRectF(rect()), font, ink);
    }
};

// Escapes the text, so a "<" or "&" in a name shows as typed and is not read as markup. Empty text
// stays an empty string, not an empty paragraph.
QString tip(const std::string& text) {
    return text.empty() ? QString() : Qt::convertFromPlainText(QString::fromStdString(text));
}

} // namespace

// Both buttons live as long as the row and are shown or hidden by setLine. Their handlers pass
// line_ as it is at the click, so a reused row reports the line it shows now.
SidebarRow::SidebarRow(Hooks hooks, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)), chevron_(new RowButton(Glyph::chevronRight, this)),
      add_(new RowButton(Glyph::plus, this)) {
    setAttribute(Qt::WA_Hover);
    connect(chevron_, &QAbstractButton::clicked, this, [this] {
        if (hooks_.chevron) {
            hooks_.chevron(line_);
        }
    });
    connect(add_, &QAbstractButton::clicked, this, [this] {
        if (hooks_.add) {
            hooks_.add(line_);
        }
    });
    auto* add = static_cast<RowButton*>(add_);
    add->font = Theme::Font::buttonGlyph();
    add->ink = Theme::inkTertiary();
}

// Gives the height a line needs at this width without a row. Each sum is top pad, content and
// bottom pad, and paintEvent draws with the same numbers, so a change on one side alone clips or
// shifts the text.
int SidebarRow::heightFor(const SidebarLine& line, int width) {
    const int label = lineHeight(Theme::Font::label());
    switch (line.kind) {
    case Kind::band:
        // With a label of 16 and a small value of 14, an open band takes 7 + 16 + 3 + 14 + 7 = 47
        // and a closed one 5 + 16 + 5 = 26. The detail line is counted even when the band has no
        // details.
        return line.expanded ? 7 + label + 3 + lineHeight(Theme::Font::valueSmall()) + 7 : 5 + label + 5;
    case Kind::sweepLine: {
        const QFontMetricsF fm(Theme::Font::footnote());
        // The one height that depends on the width. At 240 the text wraps within 240 - 26 - 14 =
        // 200, and the 10000 leaves its height free. A list narrower than the paddings still
        // measures with a width of 1.
        const QRectF r = fm.boundingRect(QRectF(0, 0, std::max(1, width - 26 - 14), 10000), Qt::TextWordWrap,
                                         QString::fromStdString(line.title));
        return 2 + static_cast<int>(std::ceil(r.height())) + 2;
    }
    case Kind::hit:
        return 4 + label + 4;
    case Kind::otherHeader:
        return 14 + lineHeight(sectionFont()) + 6;
    case Kind::noMatches:
        return 6 + lineHeight(Theme::Font::footnote()) + 6;
    case Kind::outOfRange:
        return 5 + std::max(lineHeight(Theme::Font::footnote()), 12) + 5;
    default:
        return 5 + label + 5;
    }
}

// Title and trailing text with one space between, or the title alone: "North" and "12" give "North
// 12". SidebarList also compares these words to choose which leaving row a new line takes, so a
// change here affects that reuse as well as the spoken name.
QString SidebarRow::wordsOf(const SidebarLine& line) {
    return QString::fromStdString(line.title + (line.trailing.empty() ? "" : " " + line.trailing));
}

void SidebarRow::setLine(const SidebarLine& line) {
    // Compared before line_ is replaced. Both id and kind have to match, so an id that comes back
    // with another kind is handled as a new line and loses its open name field.
    const bool sameRow = line_.id == line.id && line_.kind == line.kind;
    // The old line is kept for the comparisons below, and line_ is already the new one when an
    // event goes out, since a screen reader may ask for the words at once.
    const SidebarLine before = std::exchange(line_, line);
    setObjectName(QString::fromStdString(line.id));
    // An id is what makes a line act: without one the row takes no focus, and press() does
    // nothing.
    const bool interactive = !line.id.empty();
    // The words a screen reader says for the row, and its help as the Description, are read from the
    // line when asked. A change is told only where a shown row's words differ: a row from the pool
    // is read afresh as it shows, and an event for each row a tune or a filter's key rebuilds floods
    // the screen reader until it drops what the key or the tune did.
    const QString wordsBefore = wordsOf(before);
    const QString helpBefore = QString::fromStdString(before.tooltip);
    if (interactive) {
        // A pooled row drops what its last line was (a switch's state and toggle) before taking this one.
        plainLabel(this);
        if (line.kind == Kind::outOfRange) {
            // The fold's state lives only in its chevron: a check box, checked while its bands show.
            setObjectName(QString::fromStdString(line.id));
            toggleable(
                this, [this] { return line_.expanded; }, [this] { press(); });
        } else {
            pressableGroup(this, QString::fromStdString(line.id), [this] { press(); });
        }
        accessibleEnabled(this, [this] { return line_.enabled; });
        // Stays empty when the line has no items or there is no hook, and is handed over even so,
        // because the row may have carried a menu for its last line.
        std::function<void()> menu;
        if (!line.menu.empty() && hooks_.menu) {
            menu = [this] { showMenu(mapToGlobal(QPoint(0, height()))); };
        }
        accessibleMenu(this, std::move(menu));
    } else {
        // A line that only says something, though the row may have been a button for another.
        plainLabel(this);
    }
    // Tab reaches the rows that act; a click leaves the focus where it is.
    setFocusPolicy(interactive ? Qt::TabFocus : Qt::NoFocus);
    ::corvane::app::accessibleName(this, [this] { return wordsOf(line_); });
    // The help is the Description through the tooltip, which sends nothing; the row shows its own
    // tip by where the pointer is.
    setToolTip(QString::fromStdString(line.tooltip));
    // A row that says other words stands for another line: its new Name is told, and its help is
    // read with it; help that changed under the same words is told on its own.
    if (isVisible()) {
        if (wordsOf(line) != wordsBefore) {
            tellWordsChanged(this, QAccessible::NameChanged);
        } else if (QString::fromStdString(line.tooltip) != helpBefore) {
            tellWordsChanged(this, QAccessible::DescriptionChanged);
        }
    }
    // The fold's flip is told as its checked state, only where the same fold changed.
    if (line.kind == Kind::outOfRange && sameRow && isVisible() && before.expanded != line.expanded) {
        tellCheckedChanged(this);
    }
    // A disabled line shows the plain arrow but keeps its Tab focus. The widget itself is not
    // disabled; press() is what turns the action down.
    setCursor(interactive && line.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    auto* chevron = static_cast<RowButton*>(chevron_);
    chevron->setVisible(line.kind == Kind::band);
    chevron->glyph = line.expanded ? Glyph::chevronDown : Glyph::chevronRight;
    chevron_->setObjectName(QString::fromStdString(line.id + ".chevron"));
    // A hidden button's words wait until it shows again.
    if (line.kind == Kind::band) {
        setPlainTip(chevron_, QString::fromStdString(line.chevronTooltip));
    }
    add_->setVisible(line.kind == Kind::hit);
    add_->setObjectName(QString::fromStdString(line.id + ".add"));
    if (line.kind == Kind::hit) {
        setPlainTip(add_, QString::fromStdString(line.trailingTooltip));
    }
    // The field belongs to the line that is leaving. It goes before followEditing runs, so a new
    // line that is also being edited gets a field with its own title, not the text typed for the
    // other.
    if (!sameRow && nameField_) {
        nameField_->deleteLater();
        nameField_ = nullptr;
    }
    followEditing();
    // Needed even at an unchanged size: the new kind, expansion or trailing text can move the
    // children, and no resize event comes for that.
    placeChildren();
    update();
}

// Opens or closes the name field to match the line. While a field is open and the line still asks
// for it, nothing is touched, so a rebuild in the middle of a rename does not overwrite the typed
// text with the title.
void SidebarRow::followEditing() {
    const bool editing = line_.kind == Kind::bookmark && line_.editing;
    if (editing && !nameField_) {
        // Read before the field exists, as the field may take the focus. SidebarList uses it to
        // hand the focus back once the rename ends.
        renameFrom_ = QApplication::focusWidget();
        nameField_ = new NameField(
            QString::fromStdString(line_.title), Theme::Font::label(), 15,
            [this](const QString& typed) {
                if (hooks_.rename) {
                    hooks_.rename(line_, typed);
                }
            },
            [this] {
                if (hooks_.endRename) {
                    hooks_.endRename(line_);
                }
            },
            this);
        nameField_->setAccessibleName(QStringLiteral("Name"));
        placeChildren();
        // A child made after its parent is shown stays hidden until it is shown itself.
        nameField_->show();
    } else if (!editing && nameField_) {
        // Deleted later, not at once, since the field's own callbacks may lead back here while it
        // is still running. The pointer is cleared now, so the row counts as not renaming from
        // this point.
        nameField_->deleteLater();
        nameField_ = nullptr;
    }
}

void SidebarRow::resizeEvent(QResizeEvent*) {
    placeChildren();
}

// Runs after a resize, a new line and the opening of a field. The top pad has to agree with
// paintEvent's, or the chevron leaves its label.
void SidebarRow::placeChildren() {
    const int right = width() - 14;
    const int label = lineHeight(Theme::Font::label());
    const int top = line_.kind == Kind::band ? (line_.expanded ? 7 : 5) : 5;
    // Centred on the label, not on the row, so it stays beside the title when a band opens: with a
    // label of 16 and a top of 7 it sits at 7 + 2 = 9.
    chevron_->move(right - 12, top + (label - 12) / 2);
    add_->move(right - 12, (height() - 12) / 2);
    if (nameField_) {
        // The dot and its gap, then the name; the trailing label keeps its place.
        const int x = leadingPad(line_.kind) + 6 + 8;
        // Runs from the name's start to 8 before the trailing text. In a row 240 wide with 50 of
        // trailing text that is from 40 to 168, so 128 wide; a long trailing text cannot press it
        // below 20.
        nameField_->setGeometry(x, (height() - 15) / 2, std::max(20, static_cast<int>(trailingRect().left()) - 8 - x),
                                15);
    }
}

// The box of the trailing text, exactly as wide as the text and as high as the row. Painting, the
// name field and the tips all measure from its left edge; with no trailing text it is an empty box
// at the right margin, which still serves as that edge.
QRectF SidebarRow::trailingRect() const {
    const QFont f = Theme::Font::valueSmall();
    const double w = FitChoice::advance(f, QString::fromStdString(line_.trailing));
    double right = width() - 14;
    if (line_.kind == Kind::band || line_.kind == Kind::hit) {
        // Room for the 12 wide button and a gap of 8. At 240 with 50 of text, a band's box starts
        // at 156 and a bookmark's at 176.
        right -= 12 + 8;
    }
    return QRectF(right - w, 0, w, height());
}

// Picks among the line's detail texts by measured width. The room is the row less 14 on each side,
// the same space paintEvent gives the text. Just the last entry can be elided; an earlier one is
// drawn whole.
QString SidebarRow::shownDetail() const {
    if (line_.details.empty()) {
        return {};
    }
    const double room = width() - 28;
    std::vector<double> needs;
    for (const auto& d : line_.details) {
        needs.push_back(FitChoice::advance(Theme::Font::valueSmall(), QString::fromStdString(d)));
    }
    const size_t i = FitChoice::first(needs, room);
    const QString text = QString::fromStdString(line_.details[i]);
    return i + 1 == line_.details.size() ? QFontMetricsF(Theme::Font::valueSmall()).elidedText(text, Qt::ElideRight, room)
                                         : text;
}

// Background first, then the content of the kind. A row with neither fill paints no background, so
// the list's panel colour shows through. The chevron, plus and name field are child widgets and
// draw themselves over this.
void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool off = !line_.enabled;
    if (line_.kind == Kind::bookmark && line_.selected) {
        p.fillRect(rect(), Theme::selected());
    } else if (line_.raised) {
        p.fillRect(rect(), Theme::raised());
    }
    const int lead = leadingPad(line_.kind);
    const int label = lineHeight(Theme::Font::label());
    // Sets font and pen on each call, so no case inherits them from the one before, and cuts the
    // text to the width of its rectangle.
    auto text = [&](const QRectF& r, const QFont& f, const QColor& c, const std::string& s, int flags) {
        p.setFont(f);
        p.setPen(c);
        p.drawText(r, flags, QFontMetricsF(f).elidedText(QString::fromStdString(s), Qt::ElideRight, r.width()));
    };
    const QRectF trailing = trailingRect();
    switch (line_.kind) {
    case Kind::band: {
        const int top = line_.expanded ? 7 : 5;
        const QRectF main(lead, top, trailing.left() - 8 - lead, label);
        text(main, Theme::Font::label(), off ? Theme::inkDisabled() : line_.selected ? Theme::ink() : Theme::inkSecondary(),
             line_.title, Qt::AlignLeft | Qt::AlignVCenter);
        // The extra 1 keeps rounding from eliding a text whose box is exactly its own width. The
        // other trailing texts are widened for the same reason.
        text(QRectF(trailing.left(), top, trailing.width() + 1, label), Theme::Font::valueSmall(),
             off ? Theme::inkDisabled() : Theme::inkFaint(), line_.trailing, Qt::AlignLeft | Qt::AlignVCenter);
        if (line_.expanded) {
            p.setFont(Theme::Font::valueSmall());
            p.setPen(Theme::inkTertiary());
            p.drawText(QRectF(lead, top + label + 3, width() - lead - 14, lineHeight(Theme::Font::valueSmall())),
                       Qt::AlignLeft | Qt::AlignVCenter, shownDetail());
        }
        break;
    }
    case Kind::outOfRange:
        text(QRectF(lead, 0, width() - lead - 14 - 20, height()), Theme::Font::footnote(), Theme::inkFaint(), line_.title,
             Qt::AlignLeft | Qt::AlignVCenter);
        // Painted here rather than shown as chevron_, which is hidden for this kind: the whole row
        // is the switch, with no separate button in it.
        drawGlyph(p, line_.expanded ? Glyph::chevronDown : Glyph::chevronRight,
                  QRectF(width() - 14 - 12, 0, 12, height()), Theme::Font::glyph(), Theme::inkFaint());
        break;
    case Kind::scan:
    case Kind::channels: {
        const Glyph g = line_.kind == Kind::channels ? Glyph::listBullet : line_.active ? Glyph::stopFill : Glyph::waveform;
        // A box of 12 starting 3 early has its centre at lead + 3, the same as a bookmark's 6 wide
        // dot, so glyphs and dots line up in one column.
        drawGlyph(p, g, QRectF(lead - 3, 0, 12, height()), Theme::Font::rowGlyph(),
                  off ? Theme::inkDisabled() : line_.active ? Theme::inkTertiary() : Theme::inkFaint());
        // At a width of 240 the title runs from 40 to 206, and the chevron's box starts at 214.
        // That room is kept whether or not the line opens something.
        text(QRectF(lead + 6 + 8, 0, width() - lead - 14 - 34, height()), Theme::Font::label(),
             off ? Theme::inkDisabled() : line_.active ? Theme::inkSecondary() : Theme::inkTertiary(), line_.title,
             Qt::AlignLeft | Qt::AlignVCenter);
        if (line_.opens) {
            drawGlyph(p, Glyph::chevronRight, QRectF(width() - 14 - 12, 0, 12, height()), Theme::Font::glyph(),
                      off ? Theme::inkDisabled() : Theme::inkFaint());
        }
        break;
    }
    case Kind::sweepLine: {
        const QColor& ink = line_.ink == SidebarLine::Ink::caution ? Theme::caution()
                            : line_.ink == SidebarLine::Ink::faint  ? Theme::inkFaint()
                                                                    : Theme::inkFaintest();
        p.setFont(Theme::Font::footnote());
        p.setPen(ink);
        // Wraps instead of eliding, with the font and width heightFor measured by; a difference in
        // either could cut off the last line.
        p.drawText(QRectF(lead, 2, width() - lead - 14, height() - 4), Qt::TextWordWrap | Qt::AlignLeft,
                   QString::fromStdString(line_.title));
        break;
    }
    case Kind::hit:
        text(QRectF(lead, 0, trailing.left() - 8 - lead, height()), Theme::Font::label(), Theme::inkSecondary(),
             line_.title, Qt::AlignLeft | Qt::AlignVCenter);
        text(trailing.adjusted(0, 0, 1, 0), Theme::Font::valueSmall(), Theme::inkTertiary(), line_.trailing,
             Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case Kind::otherHeader:
        // Upper case is applied just for drawing, so the spoken words keep the title as written.
        text(QRectF(14, 14, width() - 28, lineHeight(sectionFont())), sectionFont(), Theme::inkFaint(),
             QString::fromStdString(line_.title).toUpper().toStdString(), Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case Kind::noMatches:
        text(QRectF(14, 6, width() - 28, height() - 12), Theme::Font::footnote(), Theme::inkFaintest(), line_.title,
             Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case Kind::bookmark: {
        p.setPen(Qt::NoPen);
        p.setBrush(line_.selected ? Theme::good() : Theme::borderStrong());
        p.drawEllipse(QRectF(lead, (height() - 6) / 2.0, 6, 6));
        double right = trailing.left();
        text(trailing.adjusted(0, 0, 1, 0), Theme::Font::valueSmall(),
             line_.modified ? Theme::caution() : line_.selected ? Theme::inkTertiary() : Theme::inkFaint(),
             line_.trailing, Qt::AlignLeft | Qt::AlignVCenter);
        if (line_.recording) {
            // The dot takes 6 and a gap of 6 before the trailing text: with that text at 176 it
            // spans 164 to 170. Moving right also shortens the name, and event() uses the same 12
            // for the dot's tip.
            right -= 6 + 6;
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::accentRec());
            p.drawEllipse(QRectF(right, (height() - 6) / 2.0, 6, 6));
        }
        // The open field stands in for the name and the count; the dots and the trailing text are
        // already drawn and stay visible.
        if (nameField_) {
            break;
        }
        const double x = lead + 6 + 8;
        double countWidth = 0;
        if (line_.count) {
            countWidth = FitChoice::advance(Theme::Font::valueSmall(), QString::fromStdString(*line_.count));
        }
        // The count keeps its full width and the name gives way. With the right edge at 176, the
        // name at 40 and a count of 20, the name gets 176 - 8 - 40 - 28 = 100. Where nothing is
        // left it gets 0, not a negative width.
        const double nameRoom = std::max(0.0, right - 8 - x - (countWidth > 0 ? countWidth + 8 : 0));
        const QFontMetricsF fm(Theme::Font::label());
        const QString name = fm.elidedText(QString::fromStdString(line_.title), Qt::ElideRight, nameRoom);
        // The name is already cut to nameRoom; the extra 1 keeps text() from cutting it a second
        // time.
        text(QRectF(x, 0, nameRoom + 1, height()), Theme::Font::label(),
             line_.selected ? Theme::ink() : Theme::inkSecondary(), name.toStdString(), Qt::AlignLeft | Qt::AlignVCenter);
        if (line_.count) {
            // Placed by the width of the name as cut, so the count follows 8 after what is seen,
            // not at a fixed column.
            text(QRectF(x + fm.horizontalAdvance(name) + 8, 0, countWidth + 1, height()), Theme::Font::valueSmall(),
                 Theme::inkFaint(), *line_.count, Qt::AlignLeft | Qt::AlignVCenter);
        }
        break;
    }
    case Kind::match:
        text(QRectF(lead, 0, trailing.left() - 8 - lead, height()), Theme::Font::label(),
             off ? Theme::inkDisabled() : Theme::inkSecondary(), line_.title, Qt::AlignLeft | Qt::AlignVCenter);
        text(trailing.adjusted(0, 0, 1, 0), Theme::Font::valueSmall(), off ? Theme::inkDisabled() : Theme::inkFaint(),
             line_.trailing, Qt::AlignLeft | Qt::AlignVCenter);
        break;
    }
}

// The mouse and the accessible actions meet here, so the checks for an id, an enabled line and a
// hook are made once for both.
void SidebarRow::press() {
    if (line_.id.empty() || !line_.enabled || !hooks_.act) {
        return;
    }
    hooks_.act(line_);
}

void SidebarRow::mousePressEvent(QMouseEvent* e) {
    // A press with another button clears the flag, so a left press followed by a right one does
    // not count as a click.
    pressed_ = e->button() == Qt::LeftButton;
    e->accept();
}

void SidebarRow::mouseReleaseEvent(QMouseEvent* e) {
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    // Cleared before the hook is called, so whatever the hook does to the row finds no press
    // pending. A release outside the row clears it too and does nothing else.
    pressed_ = false;
    if (click) {
        press();
    }
}

void SidebarRow::contextMenuEvent(QContextMenuEvent* e) {
    showMenu(e->globalPos());
}

void SidebarRow::showMenu(const QPoint& at) {
    if (line_.menu.empty() || !hooks_.menu) {
        return;
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("sidebar.menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once, and the row may take another line while the menu is open. The copy
    // makes the choice act on the line the menu was opened for.
    const SidebarLine line = line_;
    for (const auto& item : line.menu) {
        // A name in a menu item: "&" would mark a mnemonic.
        QAction* a = menu->addAction(QString::fromStdString(item.title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        a->setEnabled(item.enabled);
        const auto action = item.action;
        connect(a, &QAction::triggered, this, [this, line, action] { hooks_.menu(line, action); });
    }
    menu->popup(at);
}

bool SidebarRow::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_F10 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
            // Shift+F10 is the Menu key where a keyboard has none.
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(0, height()),
                                   mapToGlobal(QPoint(0, height())));
            // Sent as a context menu event so that the key and the mouse share contextMenuEvent.
            // The menu opens at the row's lower left corner, as it does for the accessible menu.
            QCoreApplication::sendEvent(this, &menu);
            return true;
        }
    }
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        std::string words = line_.tooltip;
        const QRectF trailing = trailingRect();
        // The trailing text comes first, then the recording dot, then the count, whose zone is
        // everything left of the trailing text less 8, the name included. Trailing text without a
        // tip of its own falls back to the line's tip; a dot or count without one gives empty
        // words.
        if ((line_.kind == Kind::bookmark) && trailing.contains(help->pos()) && !line_.trailingTooltip.empty()) {
            words = line_.trailingTooltip;
        } else if (line_.kind == Kind::bookmark && line_.recording &&
                   QRectF(trailing.left() - 12, 0, 12, height()).contains(help->pos())) {
            words = line_.recordingTooltip;
        } else if (line_.kind == Kind::bookmark && line_.count && help->pos().x() < trailing.left() - 8) {
            words = line_.countTooltip;
        }
        if (words.empty()) {
            // Clears a tip still standing from another part of the row.
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), tip(words), this);
        }
        // Ends here, since QWidget::event would show the row's toolTip() wherever the pointer is.
        return true;
    }
    return QWidget::event(e);
}

} // namespace corvane::app
