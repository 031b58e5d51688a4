#include "Display/WaterfallView.hpp"

#include "Display/ChartCatcher.hpp"
#include "Display/ChartGestures.hpp"
#include "Display/ChartOverlays.hpp"
#include "Display/WaterfallRenderer.hpp"
#include "Session/AppSession.hpp"
#include "Theme/EmptyWords.hpp"
#include "Theme/Theme.hpp"

#include <QLabel>
#include <QLayout>
#include <QPainter>

#include <algorithm>
#include <type_traits>

namespace corvane::app {

namespace {

constexpr int kCardWidth = 520;

// The feed announces new rows and a new held floor through its changed signal; a feed that is no
// QObject announces nothing, and its rows are drawn with the next input change.
template <class Feed> void followFeed(Feed& feed, WaterfallView& view) {
    if constexpr (std::is_base_of_v<QObject, Feed>) {
        QObject::connect(&feed, &Feed::changed, &view,
                         [&view](unsigned changes) { view.feedChanged((changes & Feed::rowsChanged) != 0); });
    }
}

} // namespace

WaterfallView::WaterfallView(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), border_(new QWidget(this)), tunedBand_(new TunedBand(this)),
      pointerOverlay_(new PointerOverlay(this)), card_(new EmptyWords(this)),
      catcher_(new ChartCatcher(this)) {
    setObjectName(QStringLiteral("WaterfallView"));
    const auto unsupported = WaterfallRenderer::unsupported();
    if (!unsupported) {
        renderer_ = new WaterfallRenderer(session.services().log, Theme::levelStopsRGB());
        renderer_->setBuffer(&session.fields().spectrum->waterfall);
        renderer_->setMouse(&catcher_->mouse());
        // The container owns the window; it sits under the pane's 1 px border.
        glPane_ = QWidget::createWindowContainer(renderer_, this);
        glPane_->setObjectName(QStringLiteral("waterfall.glPane"));
        connect(renderer_, &WaterfallRenderer::problemFound, this, &WaterfallView::showProblem);
    }
    border_->setObjectName(QStringLiteral("waterfall.border"));
    border_->setAttribute(Qt::WA_TransparentForMouseEvents);
    border_->setAutoFillBackground(true);
    QPalette palette = border_->palette();
    palette.setColor(QPalette::Window, Theme::border());
    border_->setPalette(palette);
    card_->setObjectName(QStringLiteral("waterfall.noWaterfall"));
    // The problem texts are longer than the card is wide: they wrap inside its 520 px.
    detail_ = card_->findChild<QLabel*>(QStringLiteral("EmptyWords.detail"));
    if (detail_) {
        detail_->setWordWrap(true);
    }
    card_->hide();
    catcher_->raise();
    ChartGestures::attach(
        catcher_->mouse(), session_, [this] { return columns(); },
        [this](std::optional<ChartPoint> p) { pointer_ = p; });
    connect(&session_, &AppSession::changed, this, [this](FieldSet) { refresh(); });
    followFeed(*session.fields().spectrum, *this);
    if (unsupported) {
        showProblem(QString::fromStdString(*unsupported));
    }
    refresh();
}

void WaterfallView::rowsArrived() {
    if (renderer_) {
        renderer_->rowsArrived();
    }
}

void WaterfallView::setCovered(bool covered) {
    if (covered != covered_) {
        covered_ = covered;
        refresh();
    }
}

void WaterfallView::setCoveredBelow(int px) {
    px = std::max(px, 0);
    if (px != coveredBelow_) {
        coveredBelow_ = px;
        resizeEvent(nullptr);
    }
}

void WaterfallView::feedChanged(bool rows) {
    refresh();
    if (rows) {
        rowsArrived();
    }
}

float WaterfallView::fraction(const AppSession& session, std::optional<uint64_t> hz) {
    if (!hz) {
        return 0;
    }
    const auto capture = session.capture();
    if (!capture || capture->sample_rate() == 0) {
        return 1;
    }
    const double rate = static_cast<double>(capture->sample_rate());
    const double f =
        (rate * 0.5 - static_cast<double>(capture->center_hz()) + static_cast<double>(*hz)) / rate;
    return static_cast<float>(std::clamp(f, 0.0, 1.0));
}

WaterfallInputs WaterfallView::inputsOf(const AppSession& session) {
    WaterfallInputs in;
    const auto range = session.visibleRange();
    in.viewLo = fraction(session, range ? std::optional(range->lower) : std::nullopt);
    in.viewHi = fraction(session, range ? std::optional(range->upper) : std::nullopt);
    const auto squelch = session.squelchPerBinDB();
    // Without a squelch the ramp starts 6 dB over the held floor, and nothing fades.
    in.floorDB = squelch ? *squelch : session.fields().spectrum->heldFloor.floorDB + 6.0f;
    in.fadeDB = squelch ? squelchFadeDB : 0;
    in.rangeDB = rangeDB;
    return in;
}

std::optional<Columns> WaterfallView::columns() const {
    return ChartGestures::columns(session_, width());
}

void WaterfallView::refresh() {
    inputs_ = inputsOf(session_);
    if (renderer_) {
        renderer_->setInputs(inputs_);
    }
    const auto cols = columns();
    tunedBand_->setEdges(cols ? ChartGestures::tunedBand(session_, *cols) : std::nullopt);
    // While the window shows its own empty card over the displays, that one speaks alone.
    card_->setVisible(problem_.has_value() && !session_.emptyWords());
    // The renderer is a native window above every widget of the window: it would hide that card.
    const bool glShown = glPane_ && !problem_ && !session_.emptyWords() && !covered_;
    if (glPane_) {
        glPane_->setVisible(glShown);
    }
    // Under the renderer's window the widgets' overlays would repaint unseen with every row the
    // badge's level follows: they show only where the renderer does not.
    tunedBand_->setVisible(!glShown);
    pointerOverlay_->setVisible(!glShown);
    const auto pointerHz = session_.fields().pointerHz;
    pointerOverlay_->setLineX(cols && pointerHz ? std::optional(cols->x(static_cast<double>(*pointerHz)))
                                                : std::nullopt);
    pointerOverlay_->setBadge(ChartGestures::badge(session_, pointer_, width()));
    if (renderer_) {
        renderer_->setOverlays(tunedBand_->edges(), pointerOverlay_->lineX(), pointerOverlay_->badge());
    }
}

void WaterfallView::showProblem(const QString& text) {
    card_->showWords(QStringLiteral("No waterfall"), text, std::nullopt);
    problem_ = text;
    // A renderer with a problem draws nothing; the card and the overlays below it speak instead.
    if (glPane_) {
        glPane_->hide();
    }
    resizeEvent(nullptr);
    catcher_->raise();
}

void WaterfallView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::ground());
}

void WaterfallView::resizeEvent(QResizeEvent*) {
    const QRect all = rect();
    if (glPane_) {
        glPane_->setGeometry(0, 1, width(), std::max(height() - 1 - coveredBelow_, 0));
    }
    border_->setGeometry(0, 0, width(), 1);
    tunedBand_->setGeometry(all);
    pointerOverlay_->setGeometry(all);
    catcher_->setGeometry(all);
    const int w = std::min(kCardWidth, width());
    if (detail_) {
        const QMargins m = card_->layout()->contentsMargins();
        detail_->setFixedWidth(std::max(w - m.left() - m.right(), 0));
    }
    const int h = std::min(card_->layout()->totalHeightForWidth(w), height());
    card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    refresh();
}

} // namespace corvane::app
