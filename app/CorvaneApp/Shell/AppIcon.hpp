#pragma once

#include <array>

class QIcon;
class QImage;
class QPixmap;

namespace corvane::app {

// The app's icon: the brand mark in the accent colour on a clear square, as the desktop's icon is.
struct AppIcon {
    // The hicolor sizes the install tree carries as PNGs beside the scalable one.
    static constexpr std::array<int, 8> installedSizes = {16, 24, 32, 48, 64, 128, 256, 512};
    // pixels × pixels, at device pixel ratio 1; the image needs no display.
    static QImage image(int pixels);
    static QPixmap pixmap(int pixels);
    // The sizes the install tree carries, for the window.
    static QIcon icon();
};

} // namespace corvane::app
