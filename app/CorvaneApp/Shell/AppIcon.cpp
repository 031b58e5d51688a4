#include "Shell/AppIcon.hpp"

#include "Splash/BrandMark.hpp"
#include "Theme/Theme.hpp"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace corvane::app {

QPixmap AppIcon::pixmap(int pixels) {
    QPixmap pm(pixels, pixels);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    BrandMark mark;
    mark.size = pixels;
    mark.colour = Theme::accent();
    mark.paint(painter, QPointF(pixels / 2.0, pixels / 2.0));
    return pm;
}

QIcon AppIcon::icon() {
    QIcon icon;
    for (int px : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(pixmap(px));
    }
    return icon;
}

} // namespace corvane::app
