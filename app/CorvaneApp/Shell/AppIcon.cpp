/*
 * Draws the brand mark in code at whatever size is asked; image() does the painting, and the
 * pixmap and icon are made from it.
 */
#include "Shell/AppIcon.hpp"

#include "Splash/BrandMark.hpp"
#include "Theme/Theme.hpp"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace corvane::app {

QImage AppIcon::image(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so they are cleared before the mark is blended over
    // them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    BrandMark mark;
    mark.size = pixels;
    mark.colour = Theme::accent();
    mark.paint(painter, QPointF(pixels / 2.0, pixels / 2.0));
    return image;
}

QPixmap AppIcon::pixmap(int pixels) {
    return QPixmap::fromImage(image(pixels));
}

QIcon AppIcon::icon() {
    QIcon icon;
    for (int px : installedSizes) {
        icon.addPixmap(pixmap(px));
    }
    return icon;
}

} // namespace corvane::app
