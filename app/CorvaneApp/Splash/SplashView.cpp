/*
 * Draws the splash as a stack of layers whose opacity, size and place come from one stored set of
 * values. setValues() and setTopInset() store their input and ask for a repaint; paintEvent() then
 * lays down ground, band, ring, mark, word and tagline in that order, later ones over earlier.
 * layout() works out the row's position from the current size, and both the painting and the probe
 * behind the mark rely on it, so the two agree.
 */
#include "Splash/SplashView.hpp"

#include "Splash/BrandMark.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace corvane::app {

namespace {

constexpr double slotSide = 26;
constexpr double rowGap = 18;
constexpr double slotAboveBaseline = 10;
constexpr double taglineBelow = 43;
// Each rule is 56 wide with its middle 167 from the tagline's centre, so it runs from 139 to 195
// out.
constexpr double ruleWidth = 56;
constexpr double ruleFromCentre = 167;
constexpr double ruleAboveBaseline = 4;

const QString& word() {
    static const QString w = QStringLiteral("corvane");
    return w;
}

const QString& tagline() {
    static const QString t = QStringLiteral("SOFTWARE DEFINED RADIO");
    return t;
}

// layout() measures with this font and paintEvent() draws with it, so spacing set here keeps the
// measured width and the drawn word in step.
QFont wordFont() {
    QFont f = Theme::Font::wordmark();
    f.setLetterSpacing(QFont::AbsoluteSpacing, -2.48);
    return f;
}

QFont taglineFont() {
    QFont f = Theme::Font::tagline();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 4.62);
    return f;
}

} // namespace

// The probe is a child and goes with the splash. It holds the anchor weakly, so the caller must
// keep the anchor alive.
SplashView::SplashView(std::shared_ptr<WindowFrameAnchor> markAnchor, QWidget* parent)
    : QWidget(parent), probe_(new WindowFrameProbe(std::move(markAnchor), this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Corvane, software defined radio"));
    setObjectName(QStringLiteral("SplashView"));
}

void SplashView::setTopInset(int inset) {
    top_ = inset;
    update();
}

void SplashView::setValues(const SplashValues& values) {
    values_ = values;
    update();
}

double SplashView::diagonal() const {
    return std::sqrt(double(width()) * width() + double(height()) * height());
}

SplashView::Layout SplashView::layout() const {
    const QFontMetricsF wordMetrics(wordFont(), const_cast<SplashView*>(this));
    const QFontMetricsF tagMetrics(taglineFont(), const_cast<SplashView*>(this));
    const double wordWidth = wordMetrics.horizontalAdvance(word());
    const double rowWidth = slotSide + rowGap + wordWidth;
    // Everything is placed against the row's baseline; the whole is centred in the splash.
    const double top = std::min(-(slotAboveBaseline + slotSide / 2), -wordMetrics.ascent());
    const double bottom = taglineBelow + tagMetrics.descent();
    Layout l;
    // With ascent 20 and descent 3, top is -23 and bottom 46; at height 790 the baseline is 360.5
    // + 23 = 383.5, rounded to 384 so the row sits on whole pixels.
    l.baseline = std::round((height() - (bottom - top)) / 2 - top);
    l.rowLeft = std::round((width() - rowWidth) / 2);
    l.wordLeft = l.rowLeft + slotSide + rowGap;
    l.taglineCentre = l.rowLeft + rowWidth / 2;
    return l;
}

QRectF SplashView::markSlot() const {
    const Layout l = layout();
    return QRectF(l.rowLeft, l.baseline - slotAboveBaseline - slotSide / 2, slotSide, slotSide);
}

void SplashView::resizeEvent(QResizeEvent*) {
    // The slot moves with the size, so the probe must follow it. Its update() is the probe's own,
    // which may reclaim the anchor, and not a repaint request.
    probe_->setGeometry(markSlot().toRect());
    probe_->update();
}

void SplashView::paintEvent(QPaintEvent*) {
    const SplashValues& v = values_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (v.overall <= 0) {
        return;
    }

    // Ground, wiped from the top down through a soft edge a fifth of the height tall.
    if (v.ground > 0) {
        // The wipe multiplies alpha, so it is done in a separate image; on the widget's own
        // painter it would also erase what is already there.
        QImage layer(size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Theme::ground());
        if (v.sweep > 0) {
            QPainter mask(&layer);
            mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            // s is where the soft edge starts: -0.2 at sweep 0, just above the top, and 1 at sweep
            // 1, just below the bottom. At 0.5 the ground is clear above 0.4 of the height and
            // whole below 0.6.
            const double s = 1.2 * v.sweep - 0.2;
            QLinearGradient g(0, s * height(), 0, (s + 0.2) * height());
            g.setColorAt(0, QColor(0, 0, 0, 0));
            g.setColorAt(1, QColor(0, 0, 0, 255));
            mask.fillRect(layer.rect(), g);
        }
        p.setOpacity(v.overall * v.ground);
        p.drawImage(0, 0, layer);
    }
    if (v.strip > 0 && top_ > 0) {
        p.setOpacity(v.overall * v.strip);
        p.fillRect(QRect(0, 0, width(), top_), Theme::chrome());
    }

    const Layout l = layout();
    const QRectF slot = markSlot();
    if (v.ringOpacity > 0) {
        p.setOpacity(v.overall * v.ringOpacity);
        p.fillPath(ringPath(slot, v.ringRadius, v.ringWidth), Theme::accent());
    }
    if (v.markOpacity > 0) {
        p.save();
        p.setOpacity(v.overall * v.markOpacity);
        // Moving before scaling keeps the offset in the splash's own pixels, and painting at (0,
        // 0) makes the mark shrink about its centre. The scale thins the line too.
        p.translate(slot.center() + v.markOffset);
        p.scale(v.markScale, v.markScale);
        BrandMark{26, v.markLineWidth, Theme::accent()}.paint(p, QPointF(0, 0));
        p.restore();
    }
    if (v.word > 0) {
        p.setOpacity(v.overall * v.word);
        p.setFont(wordFont());
        p.setPen(Theme::ink());
        p.drawText(QPointF(l.wordLeft, l.baseline), word());
    }
    if (v.tagline > 0) {
        p.setOpacity(v.overall * v.tagline);
        const QFont f = taglineFont();
        const QFontMetricsF m(f, this);
        const double baseline = l.baseline + taglineBelow;
        p.setFont(f);
        p.setPen(Theme::inkMuted());
        // Tracking adds space after the last letter too; centre the letters themselves.
        const double w = m.horizontalAdvance(tagline()) - f.letterSpacing();
        p.drawText(QPointF(l.taglineCentre - w / 2, baseline), tagline());
        const double ruleY = baseline - ruleAboveBaseline - 0.5;
        for (double side : {-1.0, 1.0}) {
            const double centre = l.taglineCentre + side * ruleFromCentre;
            p.fillRect(QRectF(centre - ruleWidth / 2, ruleY, ruleWidth, 1), Theme::borderStrong());
        }
    }
}

} // namespace corvane::app
