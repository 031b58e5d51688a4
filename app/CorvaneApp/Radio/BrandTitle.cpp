/*
 * Shows the brand mark as a child widget and paints the name beside it, which is why the two can
 * fade apart: the mark's opacity goes to the child, the word's is applied in paintEvent. The size
 * is fixed in the constructor from the mark and the font's measure of the name.
 */
#include "Radio/BrandTitle.hpp"

#include "Splash/BrandMark.hpp"
#include "Splash/WindowFrameProbe.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetrics>
#include <QPainter>

namespace corvane::app {

namespace {

const QString& name() {
    static const QString n = QStringLiteral("Corvane");
    return n;
}

} // namespace

BrandTitle::BrandTitle(std::shared_ptr<WindowFrameAnchor> markAnchor, QWidget* parent)
    : QWidget(parent), mark_(new BrandMarkView(BrandMark{13, std::nullopt, Theme::accent()}, this)) {
    setObjectName(QStringLiteral("BrandTitle"));
    setAccessibleName(name());
    const QFontMetrics m(Theme::Font::label());
    const int h = std::max(mark_->height(), m.height());
    // A 7 px gap parts mark and word; the drawing starts at this same offset.
    wordLeft_ = mark_->width() + 7;
    setFixedSize(wordLeft_ + m.horizontalAdvance(name()), h);
    mark_->move(0, (h - mark_->height()) / 2);
    // The probe lies behind the mark, so the splash knows where to fly.
    auto* probe = new WindowFrameProbe(std::move(markAnchor), this);
    // Copied after the mark has been centred; taken earlier, the probe would sit at the mark's old
    // position.
    probe->setGeometry(mark_->geometry());
    probe->lower();
}

void BrandTitle::setMarkOpacity(double opacity) {
    mark_->setOpacity(opacity);
}

double BrandTitle::markOpacity() const {
    return mark_->opacity();
}

void BrandTitle::setWordOpacity(double opacity) {
    // Repaints on a real change only, as a fade may repeat a value.
    if (opacity != wordOpacity_) {
        wordOpacity_ = opacity;
        update();
    }
}

void BrandTitle::paintEvent(QPaintEvent*) {
    if (wordOpacity_ <= 0) {
        return;
    }
    QPainter p(this);
    p.setOpacity(wordOpacity_);
    p.setFont(Theme::Font::label());
    p.setPen(Theme::ink());
    p.drawText(QRect(wordLeft_, 0, width() - wordLeft_, height()), Qt::AlignLeft | Qt::AlignVCenter, name());
}

} // namespace corvane::app
