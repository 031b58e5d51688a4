/*
 * Paints a thin gauge of the bytes used by recordings against the daemon's cap, with a line of
 * words beneath. A watch on the recordings and the state runs refresh(), which updates the tooltip
 * and asks for a repaint only when the fill or the words have changed. Painting and the accessible
 * name compute their values afresh from the session, so the remembered pair serves comparison
 * alone.
 */
#include "Library/StoreFooter.hpp"

#include "Library/LibraryWords.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <utility>

namespace corvane::app {

namespace {

// Zero means that the daemon reports no cap; refresh() words the tip accordingly.
uint64_t capOf(const AppSession& s) {
    return s.fields().state.daemon.recordings_cap_bytes();
}

} // namespace

StoreFooter::StoreFooter(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), watch_(session, {Field::recordings, Field::state}, [this] { refresh(); }) {
    setObjectName(QStringLiteral("library.store"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The painted words are its Name, read when asked; the cap's help stays its Description.
    plainLabel(this);
    app::accessibleName(this, [this] { return words(); });
    refresh();
}

std::optional<double> StoreFooter::fraction() const {
    return Recordings::storeFraction(Recordings::storeUsedBytes(session_.fields().recordings), capOf(session_));
}

QString StoreFooter::words() const {
    return LibraryWords::q(Recordings::storeWords(Recordings::storeUsedBytes(session_.fields().recordings), capOf(session_)));
}

void StoreFooter::refresh() {
    const uint64_t cap = capOf(session_);
    const std::string tip =
        cap != 0 ? "The daemon's recordings cap is " + Recordings::storeSizeWords(cap) +
                       " (corvaned --recordings-cap); past it the oldest recordings are removed first"
                 : std::string("This daemon does not report its recordings cap");
    // Set only when it changes: a playback tick lands here too.
    setPlainTip(this, LibraryWords::q(tip));
    // A playback tick changes the state but seldom the gauge: repaint only what moved.
    const auto shown = std::pair{fraction(), words()};
    if (shown != shown_) {
        shown_ = shown;
        update();
    }
}

QSize StoreFooter::sizeHint() const {
    // Space above the gauge, the gauge, the gap, one line of text and the space below. A line
    // height of 14.2 gives 45.2, rounded up to 46 so the text is not cut. The first three numbers
    // must agree with paintEvent().
    return {236, int(std::ceil(10 + 3 + 6 + QFontMetricsF(Theme::Font::footnote()).height() + 12))};
}

void StoreFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRectF(0, 0, width(), 1), Theme::hairline());
    // At 236 wide the gauge is 208; below 28 it is empty rather than negative.
    const QRectF gauge(14, 10, std::max(0, width() - 28), 3);
    p.fillRect(gauge, Theme::border());
    // Without a fraction the bare track remains. A fraction of 0.25 on a 208 wide gauge fills 52.
    if (const auto f = fraction()) {
        p.fillRect(QRectF(gauge.left(), gauge.top(), gauge.width() * *f, gauge.height()), Theme::inkTertiary());
    }
    p.setFont(Theme::Font::footnote());
    p.setPen(Theme::inkFaint());
    const QFontMetricsF fm(Theme::Font::footnote());
    p.drawText(QRectF(14, gauge.bottom() + 6, gauge.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(words(), Qt::ElideRight, gauge.width()));
}

} // namespace corvane::app
