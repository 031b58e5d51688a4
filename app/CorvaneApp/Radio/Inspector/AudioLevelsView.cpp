/*
 * Draws the channel's audio meter from the feed that the session holds, on a canvas under a
 * section header. A change in the feed only schedules a repaint; the canvas then takes a new
 * frame() from the panel and hands it to the static draw(), which needs no widget or session.
 * Positions come from the layout class, and texts are laid out once and kept in a cache shared by
 * all canvases.
 */
#include "Radio/Inspector/AudioLevelsView.hpp"

#include "CorvaneClient/Display/AudioLevelsLayout.hpp"
#include "Session/AppSession.hpp"
#include "Theme/SectionHeader.hpp"
#include "Theme/Theme.hpp"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QStaticText>
#include <QVBoxLayout>

namespace corvane::app {

namespace {

using Layout = AudioLevelsLayout;

// The canvas the panel draws its frame on.
class LevelsCanvas : public QWidget {
public:
    LevelsCanvas(const AudioLevelsView& panel, QWidget* parent) : QWidget(parent), panel_(panel) {
        setObjectName(QStringLiteral("audio.levels"));
        setFixedHeight(static_cast<int>(Layout::height));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The frame is taken at paint time, so several changes merged into one repaint show the
        // latest values.
        AudioLevelsView::draw(p, panel_.frame());
    }

private:
    const AudioLevelsView& panel_;
};

// A text laid out once per font: the frame repaints at the meter's rate with the same few words.
const QStaticText& laidOut(const QString& text, const QFont& font) {
    // The cache has no lock, which suits widget painting on the GUI thread. The returned reference
    // points into it and is good only until the next call, which may insert or clear; place() uses
    // it at once.
    static QHash<QString, QStaticText> cache;
    // The separator keeps the font's key and the text apart, so two different pairs do not run
    // together into one key.
    const QString key = font.key() + QLatin1Char('\x1f') + text;
    auto it = cache.find(key);
    if (it == cache.end()) {
        // The figures keep bringing new texts, so the cache is bounded: once it holds 257, the
        // next new text empties it first.
        if (cache.size() > 256) {
            cache.clear();
        }
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.setPerformanceHint(QStaticText::AggressiveCaching);
        // Laid out now with the font that place() also sets on the painter, so size() is right at
        // once and drawing need not lay it out again.
        laid.prepare(QTransform(), font);
        it = cache.insert(key, laid);
    }
    return *it;
}

// A text placed by a point of its box: anchor (0, 0) top-left … (1, 1) bottom-right.
void place(QPainter& p, const QString& text, QPointF at, QPointF anchor, const QFont& font, const QColor& ink) {
    const QStaticText& laid = laidOut(text, font);
    const QSizeF size = laid.size();
    p.setFont(font);
    p.setPen(ink);
    // A text 20 wide and 10 high, placed at (30, 50) with anchor (1, 0.5), starts at (10, 45).
    p.drawStaticText(at - QPointF(anchor.x() * size.width(), anchor.y() * size.height()), laid);
}

} // namespace

AudioLevelsView::AudioLevelsView(AppSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("AudioLevelsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(0);
    auto* header = new SectionHeader(QStringLiteral("Audio"), this);
    header->setContentsMargins(0, 0, 0, 6);
    column->addWidget(header);
    auto* canvas = new LevelsCanvas(*this, this);
    const QString help = QStringLiteral("Octave bands of the channel's detector output, and the meter's rms and peak, "
                                        "in dBFS. Dark while the squelch is closed.");
    canvas->setToolTip(help);
    canvas->setAccessibleName(help);
    column->addWidget(canvas);
    // The canvas is the connection's context, so the connection ends with it and the lambda never
    // holds a dead pointer. Changes without either flag cause no repaint.
    connect(session.fields().audioLevels.get(), &AudioLevelsFeed::changed, canvas, [canvas](unsigned changes) {
        if (changes & (AudioLevelsFeed::foldedChanged | AudioLevelsFeed::metersChanged)) {
            canvas->update();
        }
    });
}

AudioLevelsView::Frame AudioLevelsView::frame() const {
    const AudioLevelsFeed& feed = *session_.fields().audioLevels;
    return {feed.storage, feed.rmsDB, feed.peakDB};
}

void AudioLevelsView::draw(QPainter& p, const Frame& frame) {
    const size_t n = frame.bars.size();
    const QFont& head = Theme::Font::columnHead();
    // The text for 0 hangs below its mark, the one for -18 is centred on it and the one for -60
    // stands above, so neither end's text runs out past the scale.
    for (const auto& [db, anchorY] : {std::pair{0.0, 0.0}, std::pair{-18.0, 0.5}, std::pair{-60.0, 1.0}}) {
        place(p, QString::fromStdString(Layout::scaleText(db)), QPointF(Layout::scaleRight, Layout::y(db)),
              QPointF(1, anchorY), head, Theme::inkFaintest());
    }
    // The gradient is fixed to the track, bottom to top, and not to each bar: a low bar shows just
    // the lower colours, and equal levels have equal colours in every bar.
    QLinearGradient ramp(QPointF(0, Layout::track), QPointF(0, 0));
    const auto& stops = Theme::levelStops();
    for (size_t i = 0; i < stops.size(); ++i) {
        // Spreads the stops evenly, five of them at 0, 0.25, 0.5, 0.75 and 1. The list needs at
        // least two, as the divisor is its size less one.
        ramp.setColorAt(static_cast<double>(i) / static_cast<double>(stops.size() - 1), stops[i]);
    }
    for (size_t i = 0; i < n; ++i) {
        const double x = Layout::barX(i, n);
        p.fillRect(QRectF(x, 0, Layout::barWidth, Layout::track), Theme::border());
        if (const auto top = Layout::fillTop(frame.bars[i].levelDB)) {
            p.fillRect(QRectF(x, *top, Layout::barWidth, Layout::track - *top), ramp);
        }
        // Tested apart from the fill, so a cap can stand over an empty track.
        if (const auto cap = Layout::capTop(frame.bars[i].capDB)) {
            p.fillRect(QRectF(x, *cap, Layout::barWidth, Layout::capHeight), Theme::inkSecondary());
        }
    }
    if (n > 0) {
        QPen dashed(Theme::borderStrong(), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Counted in pen widths: with a width of 1, dashes of 2 and gaps of 3. The flat cap keeps
        // the dashes from growing into the gaps.
        dashed.setDashPattern({2, 3});
        dashed.setMiterLimit(10);
        p.setPen(dashed);
        const double yr = Layout::y(LevelScale::alignmentDB);
        p.drawLine(QPointF(22, yr), QPointF(Layout::referenceEnd(n), yr));
    }
    const auto& labels = Layout::labels();
    // Labels and bars pair up by index, and the shorter list ends the loop.
    for (size_t i = 0; i < labels.size() && i < n; ++i) {
        place(p, QString::fromStdString(labels[i]), QPointF(Layout::barX(i, n) + 7, Layout::labelTop), QPointF(0.5, 0),
              head, Theme::inkFaintest());
    }
    // The last two bars are rms and peak, in that order: of 10 bars, 8 and 9 get the figures. The
    // test also keeps the unsigned n - 2 from wrapping when there are fewer than two.
    if (n >= 2) {
        const std::pair<size_t, double> figures[] = {{n - 2, frame.rmsDB}, {n - 1, frame.peakDB}};
        for (const auto& [bar, db] : figures) {
            place(p, QString::fromStdString(LevelScale::number(db)), QPointF(Layout::barX(bar, n) + 7, Layout::figureTop),
                  QPointF(0.5, 0), Theme::Font::valueSmall(), Theme::inkTertiary());
        }
    }
}

} // namespace corvane::app
