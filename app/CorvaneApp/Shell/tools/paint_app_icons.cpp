// Paints the app's icon at every hicolor size the install tree carries, at build time:
// <theme dir>/<n>x<n>/apps/com.quenlo.Corvane.png. Shapes only, so no display is needed.
// Usage: paint_app_icons <theme dir>
#include "Shell/AppIcon.hpp"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: paint_app_icons <theme dir>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (const int pixels : corvane::app::AppIcon::installedSizes) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(pixels);
        const QString path = dir + QStringLiteral("/com.quenlo.Corvane.png");
        if (!QDir().mkpath(dir) || !corvane::app::AppIcon::image(pixels).save(path, "PNG")) {
            std::fprintf(stderr, "paint_app_icons: %s could not be written\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
