/*
 * Builds the fixed layout of the radio place and keeps its two changing parts, the inspector
 * column and the empty card, in step with the session. Two watches call followInspector and
 * followEmpty when their fields change, and the constructor calls both once at its end, when the
 * layout and the pointers they use are set. The card and the notice strip lie outside the canvas's
 * layout, so placeOverlays positions them by hand after a resize or a change of the card's words.
 */
#include "Radio/RadioBody.hpp"

#include "Display/SpectrumView.hpp"
#include "Display/WaterfallGutter.hpp"
#include "Display/WaterfallView.hpp"
#include "Radio/BandRailView.hpp"
#include "Theme/EmptyWords.hpp"
#include "Radio/Inspector/ChannelPanel.hpp"
#include "Radio/Inspector/InspectorView.hpp"
#include "Radio/NoticeStrip.hpp"
#include "Radio/SidebarView.hpp"
#include "Radio/TransportBarView.hpp"
#include "Session/AppSession.hpp"
#include "Theme/Rule.hpp"
#include "Theme/TabPart.hpp"
#include "Theme/Theme.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace corvane::app {

namespace {

// The gutter column: a ground block level with the spectrum over a hairline and the gutter, with a
// border rule laid over the top edge of that lower part.
class GutterColumn : public QWidget {
public:
    GutterColumn(AppSession& session, QWidget* parent)
        : QWidget(parent), hairline_(new Rule(Qt::Vertical, Theme::hairline(), this)),
          gutter_(new WaterfallGutter(session, this)), top_(new Rule(Qt::Horizontal, Theme::border(), this)) {
        setObjectName(QStringLiteral("GutterColumn"));
        setFixedWidth(RadioBody::gutterWidth);
    }

protected:
    // There is no layout here, so the three children are placed by hand. At a height of 500 the
    // lower part starts at 150 and is 350 high; the hairline takes the first pixel of the width of
    // 65 and the gutter the other 64. The top rule overlaps the first row of both, so it has to
    // lie above them to be seen whole.
    void resizeEvent(QResizeEvent*) override {
        const int lower = RadioBody::spectrumHeight;
        hairline_->setGeometry(0, lower, 1, height() - lower);
        gutter_->setGeometry(1, lower, width() - 1, height() - lower);
        top_->setGeometry(0, lower, width(), 1);
        top_->raise();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(0, 0, width(), RadioBody::spectrumHeight), Theme::ground());
    }

private:
    QWidget* hairline_;
    QWidget* gutter_;
    QWidget* top_;
};

} // namespace

// The layered part of the canvas: the displays at the back, the card and the strip over them.
class RadioBody::Canvas : public QWidget {
public:
    Canvas(AppSession& session, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("RadioCanvas"));
        declareTabPart(this, TabPart::radioCanvas);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* displays = new QVBoxLayout();
        displays->setSpacing(0);
        auto* spectrum = new SpectrumView(session, this);
        spectrum->setFixedHeight(spectrumHeight);
        displays->addWidget(spectrum);
        waterfall = new WaterfallView(session, this);
        displays->addWidget(waterfall, 1);
        row->addLayout(displays, 1);
        row->addWidget(new GutterColumn(session, this));
        empty = new EmptyWords(this);
        notice = new NoticeStrip(session, this);
        // Installed only after waterfall and notice are set, because eventFilter reads both.
        notice->installEventFilter(this);
    }
    // Set once in the constructor, with the canvas as their parent. RadioBody copies the pointers
    // to the card and the strip for its accessors.
    WaterfallView* waterfall;
    EmptyWords* empty;
    NoticeStrip* notice;

    // The waterfall's renderer is a window above the canvas's widgets: it ends above the strip.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == notice) {
            switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Resize:
            case QEvent::Move:
                // In a canvas 600 high, a strip at y 560 covers 40; a hidden strip covers 0.
                // isVisibleTo asks about the strip relative to the canvas, so the answer holds
                // even while the window itself is not yet shown.
                waterfall->setCoveredBelow(notice->isVisibleTo(this) ? height() - notice->y() : 0);
                break;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    // The card keeps at least 20 free on each side, and a canvas narrower than 40 gives a maximum
    // of 0, not a negative one. adjustSize comes before move because the centring uses the new
    // size: a card of 300 × 100 in a canvas of 800 × 400 goes to 250, 150.
    void placeOverlays() {
        const int room = std::max(0, width() - 40);
        empty->setMaximumWidth(room);
        empty->adjustSize();
        empty->move((width() - empty->width()) / 2, (height() - empty->height()) / 2);
        empty->raise();
        notice->place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { placeOverlays(); }
};

RadioBody::RadioBody(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), inspectorRule_(new Rule(Qt::Vertical, Theme::hairline(), this)),
      empty_(nullptr), notice_(nullptr),
      inspectorWatch_(session, {Field::inspectorShown}, [this] { followInspector(); }),
      emptyWatch_(session,
                  {Field::startupError, Field::connection, Field::socketPath, Field::agentStatus, Field::state,
                   Field::heldCapture},
                  [this] { followEmpty(); }) {
    setObjectName(QStringLiteral("RadioBody"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    // Kept because followInspector adds the inspector to this row and takes it out again later.
    row_ = row;
    auto* sidebar = new SidebarView(session, this);
    sidebar->setFixedWidth(sidebarWidth);
    row->addWidget(sidebar);
    row->addWidget(new Rule(Qt::Vertical, Theme::border(), this));

    auto* canvasColumn = new QVBoxLayout();
    canvasColumn->setSpacing(0);
    auto* rail = new BandRailView(session, this);
    rail->setFixedHeight(railHeight);
    canvasColumn->addWidget(rail);
    canvasColumn->addWidget(new Rule(Qt::Horizontal, Theme::border(), this));
    auto* canvas = new Canvas(session, this);
    canvas_ = canvas;
    canvasColumn->addWidget(canvas, 1);
    // The canvas column takes the width the fixed parts leave: with the inspector shown, a body
    // 1200 wide leaves 1200 - 236 - 1 - 1 - 312 = 650, the gutter's 65 included.
    row->addLayout(canvasColumn, 1);
    empty_ = canvas->empty;
    notice_ = canvas->notice;

    // The inspector, while shown, is the row's last item, after its rule.
    row->addWidget(inspectorRule_);
    column->addLayout(row, 1);
    column->addWidget(new Rule(Qt::Horizontal, Theme::border(), this));
    auto* transport = new TransportBarView(session, this);
    transport->setFixedHeight(transportHeight);
    column->addWidget(transport);

    followInspector();
    followEmpty();
}

// Compares the wanted state with whether a column exists, so a repeated call with the same value
// neither builds a second inspector nor removes one twice.
void RadioBody::followInspector() {
    const bool shown = session_.fields().inspectorShown;
    inspectorRule_->setVisible(shown);
    if (shown && inspector_ == nullptr) {
        inspector_ = new InspectorView(session_, this);
        inspector_->setFixedWidth(inspectorWidth);
        row_->addWidget(inspector_);
        // A child made under a parent that is already visible starts hidden.
        inspector_->show();
    } else if (!shown && inspector_ != nullptr) {
        // The edit in progress ends first, as its field defines (a bookmark field stores its draft),
        // while the field is still shown; then the column and every draft in it go. Taken first, so
        // a change the ending edit makes finds no column to hide again.
        InspectorView* gone = std::exchange(inspector_, nullptr);
        // The window's own focus widget, not the application's: an edit is ended even while
        // another window is active.
        QWidget* focus = window()->focusWidget();
        if (focus != nullptr && gone->isAncestorOf(focus)) {
            ChannelPanel::endEdit(focus);
        }
        // Leaving the row and hiding give the width back at once. The deletion waits for the event
        // loop, so a call still running in one of the column's widgets returns to a live object.
        row_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
}

void RadioBody::followEmpty() {
    const auto words = session_.emptyWords();
    if (!words) {
        empty_->hide();
        return;
    }
    // The card gets an action only when the session names a reason and that reason has a title;
    // otherwise it shows words alone. The callback keeps its own copy of the reason, since the
    // local one is gone by the time it is pressed.
    std::optional<EmptyWords::Action> action;
    if (const auto why = session_.emptyUnreachable()) {
        if (const auto title = DaemonAgent::unreachableActionTitle(*why)) {
            AppSession* session = &session_;
            const DaemonAgent::Unreachable w = *why;
            action = EmptyWords::Action{QString::fromStdString(*title), [session, w] { session->runEmptyAction(w); }};
        }
    }
    empty_->showWords(QString::fromStdString(words->first), QString::fromStdString(words->second), action);
    // New words can change the card's size without any resize of the canvas, so it is centred
    // again here. The cast holds because Canvas makes the card as its own child.
    static_cast<Canvas*>(empty_->parentWidget())->placeOverlays();
}

// Covers the waterfall as a whole; the part under the notice strip is told separately, through
// setCoveredBelow.
void RadioBody::setDisplaysCovered(bool covered) {
    canvas_->waterfall->setCovered(covered);
}

} // namespace corvane::app
