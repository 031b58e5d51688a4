/*
 * Shows one band's channels in a popup under a filter line and hands the chosen one to the
 * session. The query, the highlighted index and the band being picked live in the session: input
 * is written there, and two watches bring changes back. A new band or query makes the rows anew in
 * rebuild, while a moved highlight only re-marks the present rows. A click on a row and Enter in
 * the filter both end in pick, and hiding the popup clears the session's picker band.
 */
#include "Radio/Sidebar/PlanPickerView.hpp"

#include "CorvaneClient/Readings/PickerWords.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/FieldLine.hpp"
#include "Theme/Glyphs.hpp"
#include "Theme/PopupFocus.hpp"
#include "Theme/SearchBox.hpp"
#include "Theme/Theme.hpp"
#include "Theme/TuningKeyGuard.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane::app {

namespace {

// One channel: name, frequency, note; a click picks it.
class ChannelRow : public QWidget {
public:
    // The row never touches the session itself: a click goes out through pick, focus and arrow
    // keys through focused, and the picker that made the row decides what they do.
    ChannelRow(PlanChannel channel, bool highlighted, std::function<void()> pick,
               std::function<void(int)> focused, QWidget* parent)
        : QWidget(parent), channel_(std::move(channel)), highlighted_(highlighted), pick_(std::move(pick)),
          focused_(std::move(focused)) {
        setFixedHeight(24);
        // Tab reaches the rows; the focus on one is the highlight, and ↑ and ↓ move both.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        // The channel's name is heard, its frequency and note after it; the plan's words are plain.
        setAccessibleName(QString::fromStdString(channel_.name));
        setPlainTip(this, QString::fromStdString(PickerWords::tooltip(channel_)));
        // The state is read through the callback when asked for, so it follows highlighted_
        // without being set again.
        accessibleSelected(this, [this] { return highlighted_; });
        tellChanges(this);
    }
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool on) {
        // Set before the change is told, because the selected state is read from this flag.
        highlighted_ = on;
        update();
        // The highlight under the keys is told as the row's selected state.
        tellChanges(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (highlighted_) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 4, 4);
            p.fillPath(shape, Theme::selected());
        }
        double x = 8;
        // Draws one piece and moves x past it with a gap of 8. In a row 272 wide, a name of 60
        // starts at 8, a frequency of 50 at 76 and the note at 134, with 272 - 8 - 134 = 130 left
        // before it is elided. Pieces that are not cut get a box at least as wide as their text.
        auto draw = [&](const QString& text, const QFont& font, const QColor& ink, bool cut) {
            const QFontMetricsF fm(font);
            const double room = width() - 8 - x;
            const QString shown = cut ? fm.elidedText(text, Qt::ElideRight, room) : text;
            p.setFont(font);
            p.setPen(ink);
            p.drawText(QRectF(x, 0, std::max(room, fm.horizontalAdvance(shown)), height()),
                       Qt::AlignLeft | Qt::AlignVCenter, shown);
            x += fm.horizontalAdvance(shown) + 8;
        };
        draw(QString::fromStdString(channel_.name), Theme::Font::label(),
             highlighted_ ? Theme::ink() : Theme::inkSecondary(), false);
        draw(QString::fromStdString(PickerWords::frequency(channel_)), Theme::Font::valueSmall(),
             Theme::inkTertiary(), false);
        if (!channel_.note.empty()) {
            draw(QString::fromStdString(channel_.note), Theme::Font::footnote(), Theme::inkFaint(), true);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release has to fall inside the row, so dragging off it before letting go picks
        // nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
            pick_();
        }
    }
    void focusInEvent(QFocusEvent* e) override {
        QWidget::focusInEvent(e);
        // Makes this row the highlighted one. The picker's highlight then finds the row already
        // focused and does not set the focus again, which ends the round trip.
        focused_(0);
    }
    void keyPressEvent(QKeyEvent* e) override {
        const int step = e->key() == Qt::Key_Down ? 1 : e->key() == Qt::Key_Up ? -1 : 0;
        // Arrow keys from the keypad carry the keypad modifier, so it is ignored here. With Shift,
        // Ctrl or Alt held the key goes on to the base class.
        if (step != 0 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            focused_(step);
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    PlanChannel channel_;
    bool highlighted_;
    std::function<void()> pick_;
    // 0: the row took the focus; ±1: a step of the highlight from it.
    std::function<void(int)> focused_;
};

} // namespace

PlanPickerView::PlanPickerView(AppSession& session, Band band, QWidget* parent)
    : QFrame(parent, Qt::Popup), session_(session), band_(std::move(band)), filter_(new QLineEdit()),
      list_(new QScrollArea(this)), content_(new QWidget()), column_(new QVBoxLayout(content_)),
      empty_(new QLabel(content_)),
      rowsWatch_(session, {Field::pickerBand, Field::pickerQuery}, [this] { rebuild(); }),
      highlightWatch_(session, {Field::pickerHighlight}, [this] { highlight(); }) {
    identifiedGroup(this, QStringLiteral("planpicker"));
    keepWindowQuietUnder(this);
    setFixedWidth(300);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::chrome());
    setPalette(pal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);

    auto* box = new SearchBox(8, this);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(8 + 10 + 6, 5, 8, 5);
    // The line edit is made without a parent in the initialiser list; from here the search box
    // owns it.
    filter_->setParent(box);
    filter_->setObjectName(QStringLiteral("planpicker.filter"));
    filter_->setFrame(false);
    const QString placeholder = QString::fromStdString(PickerWords::placeholder(band_));
    fieldPlaceholder(filter_, placeholder, Theme::Font::label());
    filter_->setAccessibleName(placeholder);
    onTextLine(filter_, Theme::Font::label(), 15);
    QPalette fp = filter_->palette();
    fp.setColor(QPalette::Base, Qt::transparent);
    fp.setColor(QPalette::Text, Theme::ink());
    filter_->setPalette(fp);
    boxRow->addWidget(filter_);
    // A step reported by the guard moves the highlight in the session and leaves the focus in the
    // filter, so typing can go on.
    new TuningKeyGuard(filter_, true, [this](int step) { session_.movePickerHighlight(step); });
    // textEdited fires for the user's edits only, so the setText in rebuild does not send the
    // query back to the session.
    connect(filter_, &QLineEdit::textEdited, this,
            [this](const QString& t) { session_.setPickerQuery(t.toStdString()); });
    // Rows and index are read when Enter is pressed, not when the list was built. With an index of
    // -1 or an empty list nothing is picked.
    connect(filter_, &QLineEdit::returnPressed, this, [this] {
        const auto channels = session_.pickerRows();
        const int at = session_.fields().pickerHighlight;
        if (at >= 0 && static_cast<size_t>(at) < channels.size()) {
            pick(channels[static_cast<size_t>(at)]);
        }
    });
    column->addWidget(box);

    list_->setObjectName(QStringLiteral("planpicker.list"));
    // The rows take the focus, not the nameless scroll area around them.
    list_->setFocusPolicy(Qt::NoFocus);
    // Twelve rows of 24.
    list_->setFixedHeight(288);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    empty_->setObjectName(QStringLiteral("planpicker.empty"));
    // The words are made from the typed query, so markup in it is shown as typed.
    empty_->setTextFormat(Qt::PlainText);
    empty_->setFont(Theme::Font::footnote());
    empty_->setContentsMargins(8, 6, 8, 6);
    QPalette ep = empty_->palette();
    ep.setColor(QPalette::WindowText, Theme::inkFaintest());
    empty_->setPalette(ep);
    // The label stays at index 0 and the stretch stays last, with the rows between them. rebuild
    // counts on the label's place, and the stretch keeps a short list at the top.
    column_->addWidget(empty_);
    column_->addStretch(1);
    content_->setAutoFillBackground(false);
    // The scroll area takes ownership of the content, and with it of the label and the rows.
    list_->setWidget(content_);
    list_->viewport()->setAutoFillBackground(false);
    column->addWidget(list_);
    rebuild();
}

std::vector<QWidget*> PlanPickerView::rows() const {
    return rows_;
}

// The watch also fires when the picker's band is cleared or becomes another one. The rows then
// stay as they are, since pickerRows would no longer answer for this view's band.
void PlanPickerView::rebuild() {
    const auto& picking = session_.fields().pickerBand;
    if (!picking || picking->id() != band_.id()) {
        return;
    }
    // Deleted later, so a rebuild started from within a row's own handler does not destroy that
    // row in mid-call. The list is cleared at once, so nothing below reaches an old row.
    for (QWidget* r : rows_) {
        r->deleteLater();
    }
    rows_.clear();
    const auto channels = session_.pickerRows();
    const auto ids = PickerWords::rowIDs(channels);
    const std::string query = session_.fields().pickerQuery;
    // Written only when it differs: setText moves the cursor to the end, which would disturb
    // typing in the middle of the query.
    if (filter_->text().toStdString() != query) {
        filter_->setText(QString::fromStdString(query));
    }
    empty_->setVisible(channels.empty());
    empty_->setText(QString::fromStdString(PickerWords::noMatch(query)));
    for (size_t i = 0; i < channels.size(); ++i) {
        // Each row's callbacks keep their own copy of the channel and the index. The index stays
        // right because the rows are replaced together.
        const PlanChannel channel = channels[i];
        auto pick = [this, channel] { this->pick(channel); };
        auto focused = [this, i](int step) {
            if (step == 0) {
                session_.setPickerHighlight(static_cast<int>(i));
            } else {
                session_.movePickerHighlight(step);
            }
        };
        auto* row = new ChannelRow(channel, static_cast<int>(i) == session_.fields().pickerHighlight, pick,
                                   focused, content_);
        pressableGroup(row, QString::fromStdString(ids[i]), pick);
        // One further than the channel's index, because the label comes first: channel 0 goes in
        // at 1.
        column_->insertWidget(static_cast<int>(i) + 1, row);
        // rows_ keeps the order of the channels, so the session's highlight indexes it directly.
        rows_.push_back(row);
    }
    highlight();
}

QString PlanPickerView::wordsOf(const PlanChannel& channel) {
    // As the row draws it, with its unit, which the row leaves to the picker's title.
    return QString::fromStdString(channel.name + ", " + PickerWords::frequency(channel) + " MHz");
}

void PlanPickerView::pick(const PlanChannel& channel) {
    // Told beside the sidebar's row the picker opened from: the picker closes with the pick.
    QWidget* near = parentWidget() != nullptr ? parentWidget() : this;
    // The words and the widget are taken before the session's pick, which ends the picker; the
    // code after it uses only these locals.
    const QString words = QStringLiteral("Tuning ") + wordsOf(channel);
    session_.pick(channel, band_);
    announce(near, QStringLiteral("sidebar.told"), words);
}

// Marks the row, tells it if needed, moves the focus and scrolls. An index outside the rows, such
// as -1, leaves every row unmarked and skips the last two.
void PlanPickerView::highlight() {
    const int at = session_.fields().pickerHighlight;
    for (size_t i = 0; i < rows_.size(); ++i) {
        static_cast<ChannelRow*>(rows_[i])->setHighlighted(static_cast<int>(i) == at);
    }
    const auto channels = session_.pickerRows();
    // Compared as words, not as an index: when typing puts another channel at index 0 the
    // highlight has not moved, yet the new channel is told. The first words after none are only
    // remembered, so opening the picker tells nothing.
    std::optional<QString> under;
    if (at >= 0 && static_cast<size_t>(at) < channels.size()) {
        under = wordsOf(channels[static_cast<size_t>(at)]);
    }
    // The row under the highlight, moved by the filter's arrows or its letters, is told while the
    // focus stays in the filter; a row with the focus says itself.
    if (under != highlighted_) {
        if (under && filter_->hasFocus() && highlighted_) {
            announce(this, QStringLiteral("planpicker.told"), *under);
        }
        highlighted_ = under;
    }
    if (at >= 0 && static_cast<size_t>(at) < rows_.size()) {
        QWidget* row = rows_[static_cast<size_t>(at)];
        // The focus on a row follows the highlight.
        if (std::any_of(rows_.begin(), rows_.end(), [](const QWidget* r) { return r->hasFocus(); }) &&
            !row->hasFocus()) {
            row->setFocus(Qt::OtherFocusReason);
        }
        // Once laid out: the list moves only as far as needed.
        QTimer::singleShot(0, this, [this, row] {
            // By the time the timer fires a rebuild may have replaced the row, so its pointer is
            // looked up among the present rows before it is used.
            if (std::find(rows_.begin(), rows_.end(), row) != rows_.end()) {
                list_->ensureWidgetVisible(row, 0, 0);
            }
        });
    }
}

void PlanPickerView::showEvent(QShowEvent* e) {
    QFrame::showEvent(e);
    filter_->setFocus(Qt::PopupFocusReason);
    // Run again on showing, so the highlighted row is scrolled into view in the list as it now
    // stands.
    highlight();
}

void PlanPickerView::keyPressEvent(QKeyEvent* e) {
    // An Escape that the focused child leaves unhandled arrives here; closing leads to hideEvent,
    // which tidies the session.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(e);
}

// Runs however the popup goes away. The ids are compared because the session may already be
// picking for another band, and clearing that would end the other band's picker.
void PlanPickerView::hideEvent(QHideEvent* e) {
    QFrame::hideEvent(e);
    const auto& picking = session_.fields().pickerBand;
    if (picking && picking->id() == band_.id()) {
        session_.setPickerBand(std::nullopt);
    }
}

} // namespace corvane::app
