#pragma once

class QIcon;
class QPixmap;

namespace corvane::app {

// The app's icon: the brand mark in the accent colour on a clear square, as the desktop's icon is.
struct AppIcon {
    // pixels × pixels, at device pixel ratio 1.
    static QPixmap pixmap(int pixels);
    // The sizes the install tree carries, for the window.
    static QIcon icon();
};

} // namespace corvane::app
