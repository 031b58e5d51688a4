/*
 * Draws one tool call as a clickable line that opens into a box of details. StepView holds the
 * step and passes a changed one to its StepLine and, while open, to its StepBody; a click on the
 * line creates or deletes the body. StepBody turns the step into labels, as lines or as JSON, and
 * rebuilds them all when the step or the form changes. Its height follows those labels through an
 * event filter that leads to fit(). StepLine paints itself from strings taken out of the step, so
 * it must be told of every change.
 */
#include "Assistant/StepView.hpp"

#include "Assistant/PlainLabel.hpp"
#include "Assistant/StepTable.hpp"
#include "CorvaneClient/Assistant/AssistantStepDetail.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/SectionHeader.hpp"
#include "Theme/Theme.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

// A small text button at the trailing edge: "JSON" or "Readable".
class TextButton : public QAbstractButton {
public:
    explicit TextButton(QWidget* parent) : QAbstractButton(parent) {
        setFont(Theme::Font::valueSmall());
        setCursor(Qt::PointingHandCursor);
    }
    // QAbstractButton derives no size from its text, so the layout depends on this. setText() asks
    // for a new layout, which lets the button widen from "JSON" to "Readable".
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(text()), m.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(Theme::inkFaint());
        p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, text());
    }
};

// Builds the lines form: the reason, the arguments as key and value rows, then the result. The
// step comes along beside its detail because the reason and the error flag are read from it. Empty
// parts add no widget, so they leave no gap in the column.
QWidget* readable(const StepDetail& d, const StepRow& step, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    if (!step.reason.empty()) {
        column->addWidget(plainLabel(qText(step.reason), Theme::Font::aside(), Theme::inkSecondary(), w));
    }
    if (!d.arguments.empty()) {
        auto* grid = new QGridLayout();
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(2);
        int row = 0;
        for (const auto& a : d.arguments) {
            grid->addWidget(
                plainLabel(qText(a.key), Theme::Font::valueSmall(), Theme::inkFaint(), w, false, true), row,
                0, Qt::AlignLeft | Qt::AlignTop);
            grid->addWidget(
                plainLabel(qText(a.value), Theme::Font::valueSmall(), Theme::inkSecondary(), w, true, true),
                row, 1, Qt::AlignLeft | Qt::AlignTop);
            ++row;
        }
        grid->setColumnStretch(1, 1);
        column->addLayout(grid);
    }
    // The result is a variant. Text turns to the recording colour on an error; a table goes to
    // StepTable, with a line after it when moreWords() returns something.
    if (const auto* text = std::get_if<std::string>(&d.result)) {
        column->addWidget(plainLabel(qText(*text), Theme::Font::valueSmall(),
                                     step.isError ? Theme::recording() : Theme::inkSecondary(), w, true,
                                     true));
    } else if (const auto* table = std::get_if<StepDetail::Table>(&d.result)) {
        column->addWidget(new StepTable(*table, w));
        if (const auto more = table->moreWords()) {
            QLabel* moreLine =
                plainLabel(qText(*more), Theme::Font::valueSmall(), Theme::inkFaint(), w, false, true);
            moreLine->setObjectName(QStringLiteral("assistant.step.more"));
            column->addWidget(moreLine);
        }
    }
    return w;
}

QWidget* jsonForm(const StepDetail& d, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    const auto section = [&](const char* title, const std::string& text) {
        if (text.empty()) {
            return;
        }
        column->addWidget(new SectionHeader(QString::fromUtf8(title), w));
        column->addWidget(
            plainLabel(qText(text), Theme::Font::valueSmall(), Theme::inkSecondary(), w, true, true));
    };
    section("Arguments", d.argumentsJSON());
    section("Result", d.resultJSON());
    return w;
}

} // namespace

StepLine::StepLine(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFont(Theme::Font::value());
}

QColor StepLine::stateColour(const StepRow& step) {
    switch (step.state) {
    case v1::TOOL_CALL_AWAITING_APPROVAL:
    case v1::TOOL_CALL_REFUSED:
        return Theme::caution();
    case v1::TOOL_CALL_DONE:
        // A finished call that went wrong has this same state, so isError tells the two apart; the
        // other states do not look at it.
        return step.isError ? Theme::recording() : Theme::inkFaint();
    default:
        return Theme::inkFaint();
    }
}

void StepLine::setStep(const StepRow& step, bool open) {
    tool_ = qText(step.tool);
    summary_ = qText(step.summary);
    state_ = qText(step.stateWord());
    stateColour_ = stateColour(step);
    open_ = open;
    // The state word is painted, not a label, so it is put into the accessible name as well.
    keepAccessibleName(this, qText(step.line()) + QStringLiteral(", ") + state_);
    setObjectName(QStringLiteral("assistant.step.") + qText(ViewIdentifier::slug(step.callID)));
    updateGeometry();
    update();
}

QSize StepLine::sizeHint() const {
    // The width does not depend on the text, which paintEvent() cuts to the room it gets; a long
    // summary therefore cannot widen the view.
    return {120, QFontMetrics(Theme::Font::value()).height() + 2};
}

void StepLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The chevron, pointing down while open.
    const QFontMetrics glyph(Theme::Font::glyph());
    const qreal size = glyph.height() * 0.55;
    const QPointF centre(size / 2 + 1, height() / 2.0);
    QPainterPath chevron;
    chevron.moveTo(-size / 4, -size / 2);
    chevron.lineTo(size / 4, 0);
    chevron.lineTo(-size / 4, size / 2);
    p.save();
    p.translate(centre);
    if (open_) {
        p.rotate(90);
    }
    p.setPen(QPen(Theme::inkFaintest(), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(chevron);
    p.restore();

    const QFontMetrics small(Theme::Font::valueSmall());
    const int stateWidth = small.horizontalAdvance(state_);
    const int left = static_cast<int>(size) + 8;
    // The state word at the right has first claim on the width. At 300 wide, with size 11 and a
    // state 40 wide, the text starts at 19 and gets 300 - 19 - 40 - 4 = 237. The maximum keeps the
    // width from going negative in a narrow view.
    const QRect textRect(left, 0, std::max(0, width() - left - stateWidth - 4), height());
    const QFontMetrics value(Theme::Font::value());
    const QString whole = summary_.isEmpty() ? tool_ : tool_ + QLatin1Char(' ') + summary_;
    const QString shown = value.elidedText(whole, Qt::ElideRight, textRect.width());
    p.setFont(Theme::Font::value());
    p.setPen(Theme::inkTertiary());
    // The whole text is cut once and then split by the tool's length to get two colours. "search
    // open" cut to "search o…" gives "search" and " o…"; cut to "sea…" it is all tool part, and
    // the second drawing is skipped.
    const QString toolPart = shown.left(std::min<qsizetype>(tool_.size(), shown.size()));
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, toolPart);
    if (shown.size() > toolPart.size()) {
        p.setPen(Theme::inkFaint());
        p.drawText(textRect.adjusted(value.horizontalAdvance(toolPart), 0, 0, 0),
                   Qt::AlignLeft | Qt::AlignVCenter, shown.mid(toolPart.size()));
    }
    p.setFont(Theme::Font::valueSmall());
    p.setPen(stateColour_);
    p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, state_);
}

StepBody::StepBody(const StepRow& step, QWidget* parent)
    : QWidget(parent), step_(step), scroll_(new QScrollArea(this)), toggle_(new TextButton(this)) {
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(scroll_);
    column->addWidget(toggle_, 0, Qt::AlignRight);
    // Its words say the other form; its state is the form shown: a check box named for the JSON.
    toggle_->setAccessibleName(QStringLiteral("JSON"));
    accessibleSwitch(toggle_, [this] { return showJSON_; });
    QObject::connect(toggle_, &QAbstractButton::clicked, this, [this] {
        showJSON_ = !showJSON_;
        rebuild();
    });
    rebuild();
}

void StepBody::setStep(const StepRow& step) {
    // An equal step would rebuild the same labels and lose the scroll position.
    if (step == step_) {
        return;
    }
    step_ = step;
    rebuild();
}

void StepBody::rebuild() {
    const StepDetail detail = step_.detail();
    if (content_) {
        content_->removeEventFilter(this);
        content_->deleteLater();
    }
    content_ = showJSON_ ? jsonForm(detail, this) : readable(detail, step_, this);
    content_->setAutoFillBackground(false);
    content_->installEventFilter(this);
    // The scroll area takes ownership and deletes the widget it held, so the old content must not
    // be used past this point. showJSON_ is left as it is, and an updated step keeps the chosen
    // form.
    scroll_->setWidget(content_);
    toggle_->setVisible(detail.hasJSON());
    toggle_->setText(showJSON_ ? QStringLiteral("Readable") : QStringLiteral("JSON"));
    toggle_->setToolTip(showJSON_ ? QStringLiteral("Show the call as lines")
                                  : QStringLiteral("Show the call's JSON"));
    toggle_->setObjectName(QStringLiteral("assistant.step.") + qText(ViewIdentifier::slug(step_.callID)) +
                           QStringLiteral(".json"));
    tellChanges(toggle_);
    fit();
}

bool StepBody::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        fit();
    }
    return QWidget::eventFilter(watched, event);
}

// The box follows its content's height up to the cap; a taller body scrolls inside it.
void StepBody::fit() {
    if (!content_) {
        return;
    }
    const int w = std::max(1, scroll_->viewport()->width());
    // Wrapped text gets taller as it gets narrower, so the height is asked at the viewport's
    // width. A height of 120 makes the box 120 with no bar; 300 makes it 172 with the bar on. The
    // bar can narrow the viewport, and the content's resize then brings fit() back to measure
    // again.
    const int h = content_->hasHeightForWidth() ? content_->heightForWidth(w) : content_->sizeHint().height();
    scroll_->setFixedHeight(std::min(h, maxHeight));
    scroll_->setVerticalScrollBarPolicy(h > maxHeight ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void StepBody::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::raised());
    p.drawRoundedRect(QRectF(scroll_->geometry()), 4, 4);
}

StepView::StepView(const StepRow& step, QWidget* parent)
    : QWidget(parent), step_(step), column_(new QVBoxLayout(this)), line_(new StepLine(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(6);
    column_->addWidget(line_);
    line_->setStep(step_, false);
    QObject::connect(line_, &QAbstractButton::clicked, this, [this] { toggle(); });
}

void StepView::setStep(const StepRow& step) {
    if (step == step_) {
        return;
    }
    step_ = step;
    line_->setStep(step_, isOpen());
    if (body_) {
        body_->setStep(step_);
    }
}

// Closing drops the body; opening again starts it afresh, readable.
void StepView::toggle() {
    if (body_) {
        // The click comes from line_, not from inside the body, so the body can be deleted at
        // once. The pointer must be cleared with it, since isOpen() tests it.
        delete body_;
        body_ = nullptr;
    } else {
        body_ = new StepBody(step_, this);
        column_->addWidget(body_);
    }
    // Comes after the change to body_, which isOpen() reads, so the chevron matches the new state.
    line_->setStep(step_, isOpen());
}

} // namespace corvane::app
