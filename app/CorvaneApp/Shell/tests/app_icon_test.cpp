#include "Shell/AppIcon.hpp"
#include "Splash/BrandMark.hpp"
#include "Theme/Theme.hpp"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>

#include <cmath>

namespace {

using namespace corvane::app;

// At every installed size: a clear square, the accent dot at the centre, the ring at its radius
// across both axes, and clear space between them.
TEST(AppIcon, PaintsTheBrandMarkAtEveryInstalledSize) {
    for (const int n : AppIcon::installedSizes) {
        SCOPED_TRACE(n);
        const QImage image = AppIcon::image(n);
        ASSERT_EQ(image.size(), QSize(n, n));
        ASSERT_TRUE(image.hasAlphaChannel());
        BrandMark mark;
        mark.size = n;
        const double c = n / 2.0;
        auto at = [&](double x, double y) { return image.pixelColor(int(std::floor(x)), int(std::floor(y))); };
        for (const QPoint corner : {QPoint(0, 0), QPoint(n - 1, 0), QPoint(0, n - 1), QPoint(n - 1, n - 1)}) {
            EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
        }
        const QColor dot = at(c, c);
        EXPECT_GT(dot.alpha(), 200);
        const QColor accent = Theme::accent();
        EXPECT_NEAR(dot.red(), accent.red(), 12);
        EXPECT_NEAR(dot.green(), accent.green(), 12);
        EXPECT_NEAR(dot.blue(), accent.blue(), 12);
        const double r = mark.ringRadius();
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            EXPECT_GT(at(c + dx * r, c + dy * r).alpha(), 120) << "ring at " << dx << "," << dy;
            // Halfway between the dot's edge and the ring's inner edge.
            const double gap = (mark.dotDiameter() / 2 + r - mark.strokeWidth() / 2) / 2;
            EXPECT_LT(at(c + dx * gap, c + dy * gap).alpha(), 100) << "gap at " << dx << "," << dy;
        }
    }
}

TEST(AppIcon, TheWindowIconCarriesEachInstalledSize) {
    const QIcon icon = AppIcon::icon();
    const QList<QSize> sizes = icon.availableSizes();
    for (const int n : AppIcon::installedSizes) {
        EXPECT_TRUE(sizes.contains(QSize(n, n))) << n;
    }
}

} // namespace
